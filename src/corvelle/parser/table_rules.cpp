#include "corvelle/parser/table_rules.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::parser::table {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::table";
constexpr float kFarRight = std::numeric_limits<float>::max();  // points; no right limit
constexpr float kBoundaryMargin = 1.0f;  // points between a moved boundary and the chunk

// Chinese and Japanese run their words together without spaces.
constexpr std::array<std::pair<char32_t, char32_t>, 3> kUnspacedScripts = {{
    {0x2E80, 0x9FFF},    // CJK radicals and punctuation, kana, ideographs
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0x20000, 0x3FFFF},  // CJK ideograph extensions
}};

// A letter of a script that separates its words with spaces.
bool is_spaced_letter(char32_t c) {
  return unicode::is_alphabetic(c) &&
         std::none_of(kUnspacedScripts.begin(), kUnspacedScripts.end(),
                      [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool starts_with_spaced_letter(std::string_view text) {
  std::size_t pos = 0;
  return !text.empty() && is_spaced_letter(unicode::next_char(text, pos));
}

bool ends_with_spaced_letter(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;  // back over UTF-8 continuation bytes to the last character's first byte
  }
  if (start == 0) {
    return false;
  }
  --start;
  return is_spaced_letter(unicode::next_char(text, start));
}

// True when `key` occurs in `upper` other than inside a longer word. A reader that drops the
// spaces of a row glues words together ("ACHDEBITSPRINGVALE"): a keyword with letters run on at
// both ends is part of another word. A keyword that only starts or only ends a word still counts
// ("FINANCE CHARGES", "TOTALDEBITS"), as it always did, and so does one among letters of a script
// written without spaces ("账户期末余额合计"), where every word has letters at both ends.
bool contains_keyword(const std::string& upper, const std::string& key) {
  const bool letter_start = starts_with_spaced_letter(key);
  const bool letter_end = ends_with_spaced_letter(key);
  for (std::size_t at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
    const std::string_view before(upper.data(), at);
    const std::string_view after = std::string_view(upper).substr(at + key.size());
    const bool glued_before = letter_start && ends_with_spaced_letter(before);
    const bool glued_after = letter_end && starts_with_spaced_letter(after);
    if (!glued_before || !glued_after) {
      return true;
    }
  }
  return false;
}

bool fires(const FooterKeyword& rule, const std::string& upper, float /*center_y*/,
           const ParseContext& /*context*/) {
  for (const auto& keyword : rule.keywords) {
    if (contains_keyword(upper, unicode::to_upper(keyword))) {
      log::trace(kTarget, "Table end: footer keyword '{}'", keyword);
      return true;
    }
  }
  return false;
}

bool fires(const GapJump& rule, const std::string& /*upper*/, float center_y,
           const ParseContext& context) {
  if (!context.prev_y || context.typical_gap <= 0.0f) {
    return false;
  }
  const float gap = center_y - *context.prev_y;
  if (gap > rule.factor * context.typical_gap) {
    log::trace(kTarget, "Table end: gap jump ({:.1f} > {:.1f} * {:.1f})", gap, context.typical_gap,
               rule.factor);
    return true;
  }
  return false;
}

bool fires(const ConsecutiveMissing& rule, const std::string& /*upper*/, float /*center_y*/,
           const ParseContext& context) {
  if (context.consecutive_missing >= rule.count) {
    log::trace(kTarget, "Table end: {} consecutive rows missing required columns", rule.count);
    return true;
  }
  return false;
}

// The edges a boundary between the two columns must stay within: right of every anchor of the
// left column's type and left of every anchor of the right column's type.
std::pair<float, float> valid_range(const AnchorMap& anchors, ColumnType left, ColumnType right) {
  if (anchors.empty()) {
    return {0.0f, kFarRight};
  }
  float lo = 0.0f;
  if (const auto found = anchors.find(left); found != anchors.end()) {
    for (const auto& anchor : found->second) {
      lo = std::max(lo, anchor.x_end);
    }
  }
  float hi = kFarRight;
  if (const auto found = anchors.find(right); found != anchors.end()) {
    for (const auto& anchor : found->second) {
      hi = std::min(hi, anchor.x_start);
    }
  }
  return {lo, hi};
}

bool adjust_boundary(const BoundaryCrossing& crossing, std::vector<ColumnDef>& columns,
                     const AnchorMap& anchors) {
  if (crossing.last_column != crossing.first_column + 1) {
    log::trace(kTarget, "Cannot adjust crossing spanning columns {} to {} (non-adjacent)",
               crossing.first_column, crossing.last_column);
    return false;
  }
  ColumnDef& first = columns[crossing.first_column];
  ColumnDef& last = columns[crossing.last_column];
  const auto& chunk = crossing.chunk;

  std::optional<bool> target_first;
  if (const auto suggested = crossing.suggested_type) {
    if (first.column_type == *suggested) {
      target_first = true;
    } else if (last.column_type == *suggested) {
      target_first = false;
    }
  }
  if (!target_first) {
    target_first = crossing.first_overlap >= crossing.last_overlap;
  }
  const ColumnType target_type = *target_first ? first.column_type : last.column_type;
  const float required =
      *target_first ? chunk.bbox.x1 + kBoundaryMargin : chunk.bbox.x0 - kBoundaryMargin;
  const auto [lo, hi] = valid_range(anchors, first.column_type, last.column_type);
  const bool constraints_invalid = hi <= lo;
  log::trace(kTarget,
             "Boundary crossing: word '{}' ({:.1f}-{:.1f}), target={}, required={:.1f}, "
             "valid=({:.1f}, {:.1f}){}",
             chunk.text, chunk.bbox.x0, chunk.bbox.x1, *target_first ? "left" : "right", required,
             lo, hi, constraints_invalid ? " [constraints invalid, skipping]" : "");

  // A boundary at or beyond a column's far edge would leave that column no width for the rest
  // of the table and the pages it carries on to.
  if (required <= first.x_start || required >= last.x_end) {
    log::trace(kTarget,
               "Cannot adjust boundary: required {:.1f} outside valid range ({:.1f}, {:.1f})",
               required, first.x_start, last.x_end);
    return false;
  }
  const bool in_range = lo < required && required < hi;
  const bool typed = crossing.suggested_type == target_type;
  if (!constraints_invalid && !in_range && !typed) {
    log::trace(kTarget,
               "Cannot adjust boundary: required {:.1f} outside valid range ({:.1f}, {:.1f})",
               required, lo, hi);
    return false;
  }
  const float old = first.x_end;
  first.x_end = required;
  last.x_start = required;
  log::debug(kTarget, "Adjusted boundary between {} and {}: {:.1f} -> {:.1f} (word: '{}'){}",
             locale::debug(first.column_type), locale::debug(last.column_type), old, required,
             chunk.text, typed && !in_range ? " [typed override]" : "");
  return true;
}

// The first of `keywords` that `text` holds, upper-cased, as written or with all whitespace
// removed from both.
const std::string* find_keyword(std::string_view text, const std::vector<std::string>& keywords) {
  // Asked of every row, most often with a locale's empty list.
  if (keywords.empty()) {
    return nullptr;
  }
  const std::string upper = unicode::to_upper(text);
  std::optional<std::string> compact;  // made when a keyword is not found as written
  for (const auto& keyword : keywords) {
    const std::string key = unicode::to_upper(keyword);
    if (upper.find(key) != std::string::npos) {
      return &keyword;
    }
    if (!compact) {
      compact = unicode::without_white_space(upper);
    }
    if (compact->find(unicode::without_white_space(key)) != std::string::npos) {
      return &keyword;
    }
  }
  return nullptr;
}

}  // namespace

bool stop_rule_fires(std::string_view text, float center_y, const ParseContext& context,
                     const std::vector<StopRule>& rules) {
  const std::string upper = unicode::to_upper(text);
  return std::any_of(rules.begin(), rules.end(), [&](const StopRule& rule) {
    return std::visit([&](const auto& r) { return fires(r, upper, center_y, context); }, rule);
  });
}

bool is_summary_line(std::string_view text, const std::vector<std::string>& keywords) {
  const std::string* keyword = find_keyword(text, keywords);
  if (keyword != nullptr) {
    log::debug(kTarget, "Special row keyword '{}' found in: {}", *keyword, text);
  }
  return keyword != nullptr;
}

bool is_running_total(const RawRow& row, const std::vector<std::string>& phrases) {
  const auto description = row.cells.find(ColumnType::Description);
  return description != row.cells.end() && find_keyword(description->second, phrases) != nullptr;
}

bool adjust_boundaries(const std::vector<BoundaryCrossing>& crossings,
                       std::vector<ColumnDef>& columns, const AnchorMap& anchors) {
  bool moved = false;
  for (const auto& crossing : crossings) {
    moved = adjust_boundary(crossing, columns, anchors) || moved;
  }
  return moved;
}

}  // namespace corvelle::parser::table
