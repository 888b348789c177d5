#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The positioned text of a page, handed from page reading to the statement parser. Coordinates
// are PDF points from the page's top-left corner, y growing downward.
namespace corvelle::layout {

struct BoundingBox {
  float x0 = 0;  // left
  float y0 = 0;  // top
  float x1 = 0;  // right
  float y1 = 0;  // bottom

  // The smallest box holding both; a NaN coordinate gives way to the other box's value.
  BoundingBox united(const BoundingBox& other) const;

  friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

// Date and Amount come before Other: the parser counts every kind before Other as data.
enum class ChunkKind { Date, Amount, Other };

std::string_view to_string(ChunkKind kind);
std::string debug(ChunkKind kind);

struct TextChunk {
  std::string text;  // trimmed, never empty in a page layout
  BoundingBox bbox;
  std::uint32_t page = 0;  // counted from 0
  ChunkKind kind = ChunkKind::Other;
};

struct VisualLine {
  std::vector<TextChunk> chunks;  // left to right; never empty
  BoundingBox bbox;               // union of the chunk boxes
  float center_y = 0;
  std::uint32_t page = 0;

  // A line of `chunks` in the given order; an empty list is a broken invariant.
  static VisualLine create(std::vector<TextChunk> chunks, std::uint32_t page);

  // The chunk texts joined with single spaces.
  std::string text() const;
  // Each chunk's text upper-cased with the full case mapping.
  std::vector<std::string> words_uppercase() const;
};

struct PageLayout {
  std::vector<VisualLine> lines;  // by center_y ascending
  std::uint32_t page_index = 0;
  float width = 0;   // points
  float height = 0;  // points
  // Read by OCR: its text may have lost or misread letters, which text-layer pages never do.
  bool from_ocr = false;

  // The line texts joined with line feeds.
  std::string full_text() const;
};

}  // namespace corvelle::layout
