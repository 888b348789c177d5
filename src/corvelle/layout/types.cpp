/*
 * Implements the layout value types: box union, names for chunk kinds, and building lines and
 * pages and flattening them to text. VisualLine::create derives a line's box and vertical centre
 * from its chunks, and PageLayout::full_text joins each line's text() in stored order.
 */
#include "corvelle/layout/types.hpp"

#include <cmath>

#include "corvelle/core/error.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::layout {

BoundingBox BoundingBox::united(const BoundingBox& other) const {
  // fmin and fmax are IEEE minNum and maxNum: a NaN operand yields the other one.
  return BoundingBox{std::fmin(x0, other.x0), std::fmin(y0, other.y0), std::fmax(x1, other.x1),
                     std::fmax(y1, other.y1)};
}

std::string_view to_string(ChunkKind kind) {
  switch (kind) {
    case ChunkKind::Date:
      return "Date";
    case ChunkKind::Amount:
      return "Amount";
    case ChunkKind::Other:
      return "Other";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  fatal("unknown chunk kind");
}

std::string debug(ChunkKind kind) {
  return std::string(to_string(kind));
}

VisualLine VisualLine::create(std::vector<TextChunk> chunks, std::uint32_t page) {
  if (chunks.empty()) {
    fatal("VisualLine must have at least one chunk");
  }
  // Starting from the first chunk's box rather than a default all-zero box keeps the page origin
  // out of the union.
  BoundingBox bbox = chunks.front().bbox;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    bbox = bbox.united(chunks[i].bbox);
  }
  // Midpoint of top and bottom: a union spanning y 100 to 112 gives 106.
  const float center_y = (bbox.y0 + bbox.y1) * 0.5f;
  return VisualLine{std::move(chunks), bbox, center_y, page};
}

std::string VisualLine::text() const {
  std::string out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) {
      out += ' ';
    }
    // Chunk text is used as stored, so a chunk text with inner spaces is indistinguishable from
    // two chunks here.
    out += chunks[i].text;
  }
  return out;
}

std::vector<std::string> VisualLine::words_uppercase() const {
  std::vector<std::string> words;
  words.reserve(chunks.size());
  for (const auto& chunk : chunks) {
    words.push_back(unicode::to_upper(chunk.text));
  }
  return words;
}

std::string PageLayout::full_text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out += '\n';
    }
    out += lines[i].text();
  }
  return out;
}

}  // namespace corvelle::layout
