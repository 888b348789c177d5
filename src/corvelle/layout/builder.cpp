/*
 * Builds a page's text layout in stages. build_chunks_from_chars drops turned characters and
 * groups the rest into rows by vertical centre, within a tolerance drawn from the median character
 * height. It then cuts each row into chunks wherever the gap exceeds half the median character
 * width. merge_date_fragments rejoins dates that were split across neighbouring chunks, using the
 * word tests is_day_number, is_month_name, is_year and starts_date. cluster_chunks_to_lines groups
 * chunks into VisualLines by centre. Every sort is stable, so equal keys keep their input order,
 * and boxes pass through finite_box before any grouping.
 */
#include "corvelle/layout/builder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/geometry.hpp"
#include "corvelle/layout/month_names.hpp"
#include "corvelle/layout/numbers.hpp"

namespace corvelle::layout::builder {
namespace {

constexpr std::string_view kTarget = "corvelle::layout::builder";

constexpr float kHorizontalTolerance = 10.0f;  // degrees either side of upright or upside down
constexpr float kHalfTurn = 180.0f;            // degrees
constexpr float kFullTurn = 360.0f;            // degrees
// The floor keeps both thresholds positive on a page whose characters have zero height or width.
constexpr float kMinMedianSize = 1.0f;         // points, floor of the median height and width
constexpr float kRowToleranceFactor = 0.6f;    // of the median character height
constexpr float kGapThresholdFactor = 0.5f;    // of the median character width

constexpr float kSameLineFactor = 0.5f;    // of the mean fragment height
constexpr float kMaxOverlapFactor = 0.2f;  // of the mean fragment width
constexpr float kMaxGapFactor = 2.0f;      // of the mean fragment width

constexpr float kLineToleranceFactor = 0.45f;  // of the median chunk height

constexpr std::uint32_t kMinDay = 1;
constexpr std::uint32_t kMaxDay = 31;
constexpr std::uint32_t kMinYear = 1900;
constexpr std::uint32_t kMaxYear = 2099;

float center(const BoundingBox& box) {
  return (box.y0 + box.y1) * 0.5f;
}
float height(const BoundingBox& box) {
  return box.y1 - box.y0;
}
float width(const BoundingBox& box) {
  return box.x1 - box.x0;
}

float char_center(const pdf::CharBox& c) {
  return (c.y0 + c.y1) * 0.5f;
}

// The element at index n / 2 of the sorted values: the upper middle for an even count.
float median(std::vector<float> values) {
  // Callers must pass a non-empty vector, because values[0] is read even for one element. Both
  // callers check for emptiness first.
  std::sort(values.begin(), values.end(), less_nan_last);
  return values[values.size() / 2];
}

// Text set vertically or aslant (a diagonal watermark, a margin note) is not part of any table
// row; its glyphs would only be glued into the cells they cross. An unknown (NaN) angle stays.
bool is_off_horizontal(float angle) {
  // The double fmod maps negative angles into [0, 360). For example, -90 becomes 270, and 270 mod
  // 180 is 90, so min(90, 90) exceeds 10 and the text is off horizontal. For 185 or 355 the
  // distance is 5, so upside-down text stays. A NaN angle makes the comparison false, so that
  // character stays too.
  const float normalised = std::fmod(std::fmod(angle, kFullTurn) + kFullTurn, kFullTurn);
  const float past_half_turn = std::fmod(normalised, kHalfTurn);
  return std::min(past_half_turn, kHalfTurn - past_half_turn) > kHorizontalTolerance;
}

std::string to_utf8(char32_t c) {
  std::string out;
  unicode::append_utf8(out, c);
  return out;
}

// reference_center is the centre of the row's first character and is never updated as characters
// join. This keeps a row from drifting downward through slightly offset glyphs.
struct Row {
  float reference_center;
  std::vector<pdf::CharBox> chars;
};

bool on_same_line(const TextChunk& a, const TextChunk& b) {
  // With heights 10 and 12, centres may differ by at most 11 × 0.5 = 5.5.
  return std::fabs(center(a.bbox) - center(b.bbox)) <=
         (height(a.bbox) + height(b.bbox)) * 0.5f * kSameLineFactor;
}

bool adjacent(const TextChunk& a, const TextChunk& b) {
  const float gap = b.bbox.x0 - a.bbox.x1;
  const float mean_width = (width(a.bbox) + width(b.bbox)) * 0.5f;
  // The gap may be a small overlap or a wide space. With widths 20 and 30 (mean 25), any gap from
  // -5 to 50 counts as adjacent.
  return -kMaxOverlapFactor * mean_width <= gap && gap <= kMaxGapFactor * mean_width;
}

bool is_day_with_comma(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  // is_day_number trims again after the comma is removed, so "15 ," passes as well as "15,".
  return !trimmed.empty() && trimmed.back() == ',' &&
         is_day_number(trimmed.substr(0, trimmed.size() - 1));
}

bool by_center_then_x0(const TextChunk& a, const TextChunk& b) {
  const float ca = center(a.bbox);
  const float cb = center(b.bbox);
  if (less_nan_last(ca, cb)) {
    return true;
  }
  if (less_nan_last(cb, ca)) {
    return false;
  }
  return less_nan_last(a.bbox.x0, b.bbox.x0);
}

}  // namespace

// Empty input goes to fatal. The text is trimmed, but the box still covers any leading or trailing
// space characters.
TextChunk chars_to_chunk(const std::vector<pdf::CharBox>& chars, std::uint32_t page) {
  if (chars.empty()) {
    fatal("a chunk needs at least one character");
  }
  std::string text;
  BoundingBox bbox{chars.front().x0, chars.front().y0, chars.front().x1, chars.front().y1};
  for (const auto& c : chars) {
    unicode::append_utf8(text, c.ch);
    bbox = bbox.united(BoundingBox{c.x0, c.y0, c.x1, c.y1});
  }
  return TextChunk{std::string(unicode::trim(text)), bbox, page, ChunkKind::Other};
}

std::vector<TextChunk> build_chunks_from_chars(const pdf::PageModel& page) {
  std::vector<pdf::CharBox> chars;
  chars.reserve(page.chars.size());
  // PDFium ends a run of text with a space of its own, upright whatever the run's angle; after a
  // left-out run that space would land inside whatever upright word lies under the run's end.
  // The reader gives such added characters no angle; a space the document itself has after the
  // run has one and stays.
  bool after_left_out = false;
  // Counts only the characters dropped for their angle, not the spaces dropped after them.
  std::size_t turned = 0;
  for (const auto& c : page.chars) {
    if (c.angle && is_off_horizontal(*c.angle)) {
      log::trace(kTarget, "Filtered rotated char '{}' at ({:.1f}, {:.1f}), angle={:.1f}°",
                 to_utf8(c.ch), c.x0, c.y0, *c.angle);
      after_left_out = true;
      ++turned;
      continue;
    }
    // The continue leaves after_left_out set, so a run of several angle-less spaces after a turned
    // run is dropped as a whole. The first kept character clears the flag.
    if (after_left_out && !c.angle && unicode::is_white_space(c.ch)) {
      log::trace(kTarget, "Filtered space after rotated text at ({:.1f}, {:.1f})", c.x0, c.y0);
      continue;
    }
    after_left_out = false;
    // Each character box passes through finite_box before any median or row test uses it.
    const BoundingBox box = finite_box(BoundingBox{c.x0, c.y0, c.x1, c.y1});
    chars.push_back(pdf::CharBox{c.ch, box.x0, box.y0, box.x1, box.y1, c.angle});
  }
  // "More than half" uses integer division. On a page of 7 characters, 4 turned ones trigger the
  // warning and 3 do not.
  if (turned > page.chars.size() / 2) {
    // A page whose text runs vertically as displayed (often one stored turned by /Rotate) would
    // otherwise give no transactions without a word.
    log::warn(kTarget,
              "Page {}: {} of its {} characters are turned away from horizontal and left out",
              page.page_index + 1, turned, page.chars.size());
  }

  std::vector<TextChunk> chunks;
  if (!chars.empty()) {
    std::vector<float> heights;
    std::vector<float> widths;
    heights.reserve(chars.size());
    widths.reserve(chars.size());
    for (const auto& c : chars) {
      heights.push_back(c.y1 - c.y0);
      widths.push_back(c.x1 - c.x0);
    }
    // For example, a median height of 10 gives a row tolerance of 6, and a median width of 6 gives
    // a gap threshold of 3.
    const float row_tolerance = std::max(median(heights), kMinMedianSize) * kRowToleranceFactor;
    const float gap_threshold = std::max(median(widths), kMinMedianSize) * kGapThresholdFactor;

    // Characters are seeded into rows in ascending centre order, ties broken by left edge, so each
    // row's reference is the first character met in that order.
    std::stable_sort(chars.begin(), chars.end(), [](const pdf::CharBox& a, const pdf::CharBox& b) {
      const float ca = char_center(a);
      const float cb = char_center(b);
      if (less_nan_last(ca, cb)) {
        return true;
      }
      if (less_nan_last(cb, ca)) {
        return false;
      }
      return less_nan_last(a.x0, b.x0);
    });

    std::vector<Row> rows;
    for (const auto& c : chars) {
      const float c_center = char_center(c);
      // First fit: a character joins the earliest-created row whose reference is strictly within
      // the tolerance, otherwise it starts a new row. The search is linear over all rows for every
      // character.
      auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
        return std::fabs(c_center - r.reference_center) < row_tolerance;
      });
      if (row == rows.end()) {
        rows.push_back(Row{c_center, {c}});
      } else {
        row->chars.push_back(c);
      }
    }
    // Rows are put back in ascending reference-centre order before being cut into chunks.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return less_nan_last(a.reference_center, b.reference_center);
    });

    for (auto& row : rows) {
      std::stable_sort(
          row.chars.begin(), row.chars.end(),
          [](const pdf::CharBox& a, const pdf::CharBox& b) { return less_nan_last(a.x0, b.x0); });
      std::vector<pdf::CharBox> run;
      // A run made only of white space trims to empty text and yields no chunk. run is never empty
      // when close_run is called, because every row holds at least one character.
      const auto close_run = [&] {
        TextChunk chunk = chars_to_chunk(run, page.page_index);
        if (!chunk.text.empty()) {
          chunks.push_back(std::move(chunk));
        }
        run.clear();
      };
      for (const auto& c : row.chars) {
        // The gap is measured from the previous character's right edge. With a threshold of 3, a
        // character starting 4 points after the previous one ends opens a new chunk.
        if (!run.empty() && c.x0 - run.back().x1 > gap_threshold) {
          close_run();
        }
        run.push_back(c);
      }
      close_run();
    }
  }
  // The logged character count is the page's original count, including the characters left out.
  log::trace(kTarget, "Page {}: merged {} chars into {} chunks", page.page_index + 1,
             page.chars.size(), chunks.size());
  return chunks;
}

bool is_day_number(std::string_view text) {
  // parse_unsigned decides which spellings count as a number. Only the range 1 to 31 is checked
  // here.
  const auto value = parse_unsigned(unicode::trim(text));
  return value && *value >= kMinDay && *value <= kMaxDay;
}

bool is_month_name(std::string_view text) {
  // Lower-casing uses ICU's full root-locale mapping, so "JAN" and "Jan" both compare as "jan".
  const std::string lower = unicode::to_lower(unicode::trim(text));
  return is_builtin_month_name(lower);
}

bool is_year(std::string_view text) {
  std::string_view t = unicode::trim(text);
  // Every trailing comma is dropped, so "2024," and "2024,," are tested as "2024".
  while (!t.empty() && t.back() == ',') {
    t.remove_suffix(1);
  }
  switch (t.size()) {
    case 4: {
      const auto value = parse_unsigned(t);
      return value && *value >= kMinYear && *value <= kMaxYear;
    }
    case 2:
      // Any two-digit number passes, so "15" is also accepted as a year.
      return parse_unsigned(t).has_value();
    case 3:
      return t.front() == '\'' && parse_unsigned(t.substr(1)).has_value();
    default:
      return false;
  }
}

// Empty input goes to fatal. The page comes from the first part, and the kind is reset to Other
// whatever the parts were.
TextChunk merge_chunks(const std::vector<TextChunk>& parts) {
  if (parts.empty()) {
    fatal("merging needs at least one chunk");
  }
  TextChunk merged{parts.front().text, parts.front().bbox, parts.front().page, ChunkKind::Other};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    merged.text += ' ';
    merged.text += parts[i].text;
    merged.bbox = merged.bbox.united(parts[i].bbox);
  }
  return merged;
}

// Only neighbours in the sorted order are tested, and a merged chunk is not examined again. "15",
// "Jan", "2024" on one line become "15 Jan 2024", and "Jan", "15," become "Jan 15,".
std::vector<TextChunk> merge_date_fragments(std::vector<TextChunk> chunks) {
  for (auto& chunk : chunks) {
    chunk.bbox = finite_box(chunk.bbox);
  }
  // Boxes are made finite even when no merge is possible.
  if (chunks.size() <= 1) {
    return chunks;
  }
  std::stable_sort(chunks.begin(), chunks.end(), by_center_then_x0);

  std::vector<TextChunk> result;
  result.reserve(chunks.size());
  const std::size_t n = chunks.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 1 < n) {
      const TextChunk& a = chunks[i];
      const TextChunk& b = chunks[i + 1];
      if (on_same_line(a, b) && adjacent(a, b) && starts_date(a.text, b.text)) {
        TextChunk merged;
        // The year is taken only when the third chunk is on b's line and adjacent to b. Otherwise
        // the day and month merge alone and the third chunk is examined on its own.
        if (i + 2 < n && on_same_line(b, chunks[i + 2]) && adjacent(b, chunks[i + 2]) &&
            is_year(chunks[i + 2].text)) {
          merged = merge_chunks({a, b, chunks[i + 2]});
          i += 3;
        } else {
          merged = merge_chunks({a, b});
          i += 2;
        }
        log::trace(kTarget, "Merged date fragments: {}", corvelle::debug(merged.text));
        result.push_back(std::move(merged));
        continue;
      }
    }
    result.push_back(chunks[i]);
    ++i;
  }
  return result;
}

std::vector<VisualLine> cluster_chunks_to_lines(std::vector<TextChunk> chunks,
                                                std::uint32_t page_index) {
  std::vector<VisualLine> lines;
  if (chunks.empty()) {
    return lines;
  }
  for (auto& chunk : chunks) {
    chunk.bbox = finite_box(chunk.bbox);
  }
  std::vector<float> heights;
  heights.reserve(chunks.size());
  for (const auto& chunk : chunks) {
    heights.push_back(height(chunk.bbox));
  }
  // Unlike the character thresholds, this one has no floor. A median chunk height of 0 gives a
  // tolerance of 0, and since the test below is strict, every chunk then forms its own line.
  const float tolerance = median(std::move(heights)) * kLineToleranceFactor;

  // Chunks are ordered by centre alone. Left-to-right order is restored per line in close_line.
  std::stable_sort(chunks.begin(), chunks.end(), [](const TextChunk& a, const TextChunk& b) {
    return less_nan_last(center(a.bbox), center(b.bbox));
  });

  std::vector<TextChunk> open_line;
  float reference_center = 0;
  const auto close_line = [&] {
    std::stable_sort(
        open_line.begin(), open_line.end(),
        [](const TextChunk& a, const TextChunk& b) { return less_nan_last(a.bbox.x0, b.bbox.x0); });
    lines.push_back(VisualLine::create(std::move(open_line), page_index));
    open_line.clear();
  };
  for (auto& chunk : chunks) {
    const float chunk_center = center(chunk.bbox);
    // The reference is the centre of the line's first chunk. With a median height of 10, a chunk
    // joins while its centre is within 4.5 of that reference.
    if (!open_line.empty() && tolerance > std::fabs(chunk_center - reference_center)) {
      open_line.push_back(std::move(chunk));
      continue;
    }
    if (!open_line.empty()) {
      close_line();
    }
    reference_center = chunk_center;
    open_line.push_back(std::move(chunk));
  }
  // The last open line is never empty here, because chunks is non-empty.
  close_line();

  // Lines are re-sorted by the center_y that VisualLine::create gives each one, not by the
  // reference centre that grouped them.
  std::stable_sort(lines.begin(), lines.end(), [](const VisualLine& a, const VisualLine& b) {
    return less_nan_last(a.center_y, b.center_y);
  });
  return lines;
}

bool starts_date(std::string_view a, std::string_view b) {
  // The day may carry a trailing comma only in the third case, where the month comes first, as in
  // "Jan 15,".
  return (is_day_number(a) && is_month_name(b)) || (is_month_name(a) && is_day_number(b)) ||
         (is_month_name(a) && is_day_with_comma(b));
}

}  // namespace corvelle::layout::builder
