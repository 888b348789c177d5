#include "corvelle/parser/table_columns.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/geometry.hpp"
#include "corvelle/parser/column_groups.hpp"
#include "corvelle/parser/table_cells.hpp"

namespace corvelle::parser::table {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::table";

constexpr float kDateMergeDistance = 50.0f;  // points between repeated date cells
constexpr float kOtherMergeDistance = 5.0f;  // points between other repeated cells
constexpr float kHeadingWordSpace = 1.25f;   // of the heading's letter width: words of one heading
constexpr float kShortColumnLean = 5.0f;     // points a boundary keeps from a short column
constexpr float kShortRightMargin = 15.0f;   // points beyond the last short column's cell
constexpr float kLongRightMargin = 50.0f;    // points beyond the last long column's cell

constexpr float kDateZone = 0.3f;              // of the page width: dates start left of it
constexpr float kAmountZone = 0.5f;            // of the page width: amounts start right of it
constexpr std::size_t kAmountCandidates = 3;   // chunks at the line's end that may be the amount
constexpr float kDateLeftPadding = 5.0f;       // points
constexpr float kDateRightPadding = 10.0f;     // points
constexpr float kDescriptionGap = 10.0f;       // points between description and amounts
constexpr float kMinDescriptionWidth = 20.0f;  // points
constexpr float kDescriptionEndZone = 0.6f;    // of the page width, when no amount was seen
constexpr float kAmountLeftPadding = 10.0f;    // points
constexpr float kAmountRightPadding = 5.0f;    // points
constexpr float kMaxFirstColumnStart = 5.0f;   // points
constexpr float kPageRightMargin = 5.0f;       // points the last column reaches to the page edge
constexpr float kMaxColumnGap = 1.0f;          // points; wider gaps are closed at their middle
constexpr float kClusterDistance = 50.0f;      // points between spans of one cluster

// clang-format off
constexpr std::array<std::string_view, 25> kEuropeanCountryCodes = {
  "DE", "FR", "GB", "IT", "ES", "NL", "BE", "AT", "CH", "PT", "IE", "SE", "NO", "DK", "FI", "PL",
  "CZ", "HU", "SK", "RO", "BG", "HR", "SI", "GR", "LU",
};
// clang-format on

bool is_short_type(ColumnType type) {
  return is_date_type(type) || is_amount_type(type);
}

std::string_view column_class(ColumnType type) {
  return is_short_type(type) ? "short" : "long";
}

bool is_european(std::string_view locale_code) {
  const auto underscore = locale_code.rfind('_');
  const std::string_view country =
      underscore == std::string_view::npos ? locale_code : locale_code.substr(underscore + 1);
  return std::find(kEuropeanCountryCodes.begin(), kEuropeanCountryCodes.end(), country) !=
         kEuropeanCountryCodes.end();
}

// "[(Date, 0.0, 75.0), ...]"
std::string describe(const std::vector<ColumnDef>& columns) {
  std::string out = "[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += fmt::format("({}, {}, {})", locale::to_string(columns[i].column_type),
                       corvelle::debug(columns[i].x_start), corvelle::debug(columns[i].x_end));
  }
  return out + "]";
}

ColumnDef column_from_span(float start, float end, ColumnType type) {
  return ColumnDef::create(start, end, (start + end) / 2, type);
}

// One character of the header line's joined text with its estimated horizontal extent.
struct EstimatedChar {
  std::size_t offset;  // in the joined text
  float start;
  float end;
};

// Where the `occurrence`-th (from 0) `keyword` stands inside the joined upper-cased,
// whitespace-free text of the line, each character taking an equal share of its chunk's width.
std::optional<Span> estimate_span(std::string_view keyword, std::size_t occurrence,
                                  const layout::VisualLine& line) {
  std::string wanted;
  const std::string keyword_upper = unicode::to_upper(keyword);
  for (const char32_t c : unicode::decode(keyword_upper)) {
    if (!unicode::is_white_space(c)) {
      unicode::append_utf8(wanted, c);
    }
  }
  if (wanted.empty()) {
    return std::nullopt;
  }
  std::string joined;
  std::vector<EstimatedChar> chars;
  for (const auto& chunk : line.chunks) {
    const std::u32string text = unicode::decode(unicode::to_upper(chunk.text));
    const auto visible = int_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char32_t c) { return !unicode::is_white_space(c); }));
    const float width =
        (chunk.bbox.x1 - chunk.bbox.x0) / static_cast<float>(std::max<std::size_t>(visible, 1));
    std::size_t k = 0;
    for (const char32_t c : text) {
      if (unicode::is_white_space(c)) {
        continue;
      }
      const float start = static_cast<float>(k) * width + chunk.bbox.x0;
      chars.push_back(EstimatedChar{joined.size(), start, start + width});
      unicode::append_utf8(joined, c);
      ++k;
    }
  }
  std::size_t pos = joined.find(wanted);
  for (std::size_t n = 0; n < occurrence && pos != std::string::npos; ++n) {
    pos = joined.find(wanted, pos + wanted.size());
  }
  if (pos == std::string::npos) {
    return std::nullopt;
  }
  const auto by_offset = [](std::size_t offset, const EstimatedChar& c) {
    return offset < c.offset;
  };
  const auto first = std::upper_bound(chars.begin(), chars.end(), pos, by_offset) - 1;
  const auto last =
      std::upper_bound(chars.begin(), chars.end(), pos + wanted.size() - 1, by_offset) - 1;
  return Span{first->start, last->end};
}

// A header that repeats a heading ("Date Date" for sale and post date) prints one column under
// each: the `occurrence`-th (from 0) keyword of a text takes the cell of that rank.
std::optional<Span> locate_keyword(std::string_view keyword, std::size_t occurrence,
                                   const layout::VisualLine& line) {
  std::size_t seen = 0;
  for (const auto& chunk : line.chunks) {
    if (unicode::to_upper(chunk.text) == keyword && seen++ == occurrence) {
      return Span{chunk.bbox.x0, chunk.bbox.x1};
    }
  }
  return estimate_span(keyword, occurrence, line);
}

// A located header keyword: its column and the keyword text that placed it.
struct KeywordSpan {
  ColumnDef column;
  std::string_view keyword;
};

// Cells of one type close together are parts of one column, unless they repeat the same
// heading: those stand for as many columns.
std::vector<ColumnDef> merge_repeated_cells(const std::vector<KeywordSpan>& located) {
  std::vector<ColumnDef> merged;
  std::string_view kept_keyword;
  for (const auto& [span, keyword] : located) {
    if (!merged.empty()) {
      auto& kept = merged.back();
      const float distance =
          is_date_type(span.column_type) ? kDateMergeDistance : kOtherMergeDistance;
      if (kept.column_type == span.column_type && keyword != kept_keyword &&
          span.x_start < kept.x_end + distance) {
        kept.x_start = std::min(kept.x_start, span.x_start);
        kept.x_end = std::max(kept.x_end, span.x_end);
        kept.center = (kept.x_start + kept.x_end) / 2;
        log::trace(kTarget, "Merged overlapping {} columns: new range {:.1f}-{:.1f}",
                   locale::debug(kept.column_type), kept.x_start, kept.x_end);
        continue;
      }
    }
    merged.push_back(span);
    kept_keyword = keyword;
  }
  return merged;
}

// How wide one letter of the header line is, with its spacing: the median over the line's words of
// a word's width per character, which one wide or narrow word does not sway. It follows the type's
// size, its face and any letter spacing, as the spaces between the words do.
float letter_width(const layout::VisualLine& line) {
  std::vector<float> widths;
  for (const auto& chunk : line.chunks) {
    const std::size_t letters = std::max<std::size_t>(unicode::decode(chunk.text).size(), 1);
    widths.push_back((chunk.bbox.x1 - chunk.bbox.x0) / static_cast<float>(letters));
  }
  const auto middle = widths.begin() + int_cast<std::ptrdiff_t>(widths.size() / 2);
  std::nth_element(widths.begin(), middle, widths.end(), layout::less_nan_last);
  return *middle;
}

// Whether the header line's words run from the end of `left` to the start of `right` with no
// gap wider than a word space: the two cells are words of one heading, whatever words stand
// between them and however wide their letters are spaced. A word space follows the heading's
// letters: the words of a letter-spaced heading stand less than a letter apart, while headings of
// columns of their own, however closely set, stand a letter and a half apart or more.
bool one_heading(const ColumnDef& left, const ColumnDef& right, const layout::VisualLine& line) {
  const float word_space = kHeadingWordSpace * letter_width(line);
  float reach = left.x_end;
  for (const auto& chunk : line.chunks) {
    if (reach >= right.x_start || chunk.bbox.x0 > reach + word_space) {
      break;
    }
    reach = std::max(reach, chunk.bbox.x1);
  }
  return reach >= right.x_start;
}

// "Payment type and details" is one heading for one free-text column, even when its words fall
// into a TransactionType and a Description cell: the boundary between two long columns would
// cut through descriptions that start under the type. A Type column set apart from the
// description, with a clear gap before its heading, is a column of its own.
void fold_types_into_descriptions(std::vector<ColumnDef>& columns, const layout::VisualLine& line) {
  const auto joins = [&](std::size_t type, std::size_t other) {
    if (other >= columns.size() || columns[other].column_type != ColumnType::Description) {
      return false;
    }
    return one_heading(columns[std::min(type, other)], columns[std::max(type, other)], line);
  };
  for (std::size_t i = 0; i < columns.size();) {
    const bool type = columns[i].column_type == ColumnType::TransactionType;
    const bool right = type && joins(i, i + 1);
    const bool left = type && !right && i > 0 && joins(i, i - 1);
    if (!right && !left) {
      ++i;
      continue;
    }
    ColumnDef& description = right ? columns[i + 1] : columns[i - 1];
    description.x_start = std::min(description.x_start, columns[i].x_start);
    description.x_end = std::max(description.x_end, columns[i].x_end);
    description.center = (description.x_start + description.x_end) / 2;
    log::trace(kTarget, "Merged TransactionType column into Description: new range {:.1f}-{:.1f}",
               description.x_start, description.x_end);
    columns.erase(columns.begin() + int_cast<std::ptrdiff_t>(i));
  }
}

// Gives generic Date columns the specific date type their position and the region suggest.
void name_date_columns(std::vector<ColumnDef>& columns, std::string_view locale_code) {
  const auto count_dates = std::count_if(columns.begin(), columns.end(), [](const ColumnDef& c) {
    return is_date_type(c.column_type);
  });
  if (count_dates < 2) {
    return;
  }
  const auto has = [&](ColumnType type) {
    return std::any_of(columns.begin(), columns.end(),
                       [&](const ColumnDef& c) { return c.column_type == type; });
  };
  const bool transaction_date = has(ColumnType::TransactionDate);
  const bool post_date = has(ColumnType::PostDate);
  const bool value_date = has(ColumnType::ValueDate);
  const bool european = is_european(locale_code);
  if (european && post_date && value_date) {
    log::debug(
        kTarget,
        "Date columns already have specific types (PostDate + ValueDate) for European locale");
    return;
  }
  if (!european && transaction_date && post_date) {
    log::debug(
        kTarget,
        "Date columns already have specific types (TransactionDate + PostDate) for US locale");
    return;
  }
  std::vector<std::size_t> generic;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].column_type == ColumnType::Date) {
      generic.push_back(i);
    }
  }
  if (generic.size() == 1) {
    const std::size_t j = generic.front();
    if (european && post_date) {
      columns[j].column_type = ColumnType::ValueDate;
      log::debug(
          kTarget,
          "Converted generic Date column {} to ValueDate (European, PostDate already exists)", j);
    } else if (european && value_date) {
      columns[j].column_type = ColumnType::PostDate;
      log::debug(
          kTarget,
          "Converted generic Date column {} to PostDate (European, ValueDate already exists)", j);
    } else if (!european && transaction_date) {
      columns[j].column_type = ColumnType::PostDate;
      log::debug(
          kTarget,
          "Converted generic Date column {} to PostDate (US, TransactionDate already exists)", j);
    } else if (!european && post_date) {
      columns[j].column_type = ColumnType::TransactionDate;
      log::debug(
          kTarget,
          "Converted generic Date column {} to TransactionDate (US, PostDate already exists)", j);
    }
  } else if (generic.size() >= 2) {
    const std::size_t first = generic.front();
    const std::size_t last = generic.back();
    if (european) {
      columns[first].column_type = ColumnType::PostDate;
      columns[last].column_type = ColumnType::ValueDate;
      log::debug(kTarget,
                 "Applied position-based date type fallback (European): column {} -> PostDate, "
                 "column {} -> ValueDate",
                 first, last);
    } else {
      columns[first].column_type = ColumnType::TransactionDate;
      columns[last].column_type = ColumnType::PostDate;
      log::debug(kTarget,
                 "Applied position-based date type fallback (US): column {} -> TransactionDate, "
                 "column {} -> PostDate",
                 first, last);
    }
  }
}

// The boundary between neighbours `left` and `right`, leaning towards a short column that meets
// a long one.
float boundary_between(const ColumnDef& left, const ColumnDef& right) {
  const float mid = (left.x_end + right.x_start) / 2;
  const bool short_left = is_short_type(left.column_type);
  const bool short_right = is_short_type(right.column_type);
  float boundary = mid;
  if (short_left && !short_right) {
    boundary = std::min(mid, left.x_end + kShortColumnLean);
  } else if (!short_left && short_right) {
    boundary = std::max(mid, right.x_start - kShortColumnLean);
  }
  log::trace(kTarget,
             "Boundary between {}({}) and {}({}): {:.1f} (headers {:.1f}-{:.1f} and {:.1f}-{:.1f})",
             locale::debug(left.column_type), column_class(left.column_type),
             locale::debug(right.column_type), column_class(right.column_type), boundary,
             left.x_start, left.x_end, right.x_start, right.x_end);
  return boundary;
}

std::optional<ColumnDef> first_date_column(const std::vector<ColumnDef>& columns) {
  const auto it = std::find_if(columns.begin(), columns.end(),
                               [](const ColumnDef& c) { return is_date_type(c.column_type); });
  return it == columns.end() ? std::nullopt : std::optional<ColumnDef>(*it);
}

std::vector<ColumnDef> columns_of_group(const std::vector<ColumnDef>& columns,
                                        bool (*in_group)(ColumnType)) {
  std::vector<ColumnDef> out;
  std::copy_if(columns.begin(), columns.end(), std::back_inserter(out),
               [&](const ColumnDef& c) { return in_group(c.column_type); });
  return out;
}

void log_inferred(const ColumnDef& column) {
  log::debug(kTarget, "Inferred {} column: {:.1f} - {:.1f}", locale::debug(column.column_type),
             column.x_start, column.x_end);
}

// The amount chunk of a line: among its last chunks, the rightmost that starts in the amount
// zone and looks like an amount.
const layout::TextChunk* amount_chunk(const layout::VisualLine& line, float page_width) {
  const std::size_t candidates = std::min(line.chunks.size(), kAmountCandidates);
  for (auto it = line.chunks.rbegin();
       it != line.chunks.rbegin() + int_cast<std::ptrdiff_t>(candidates); ++it) {
    if (it->bbox.x0 > kAmountZone * page_width && looks_like_amount(it->text)) {
      return &*it;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<ColumnDef> derive_columns_from_header(const HeaderInfo& header,
                                                  std::string_view locale_code, float page_width) {
  std::vector<KeywordSpan> spans;
  std::map<std::string_view, std::size_t> occurrences;
  for (const auto& [keyword, type] : header.columns) {
    if (const auto span = locate_keyword(keyword, occurrences[keyword]++, header.line)) {
      spans.push_back({column_from_span(span->start, span->end, type), keyword});
    }
  }
  std::stable_sort(spans.begin(), spans.end(), [](const KeywordSpan& a, const KeywordSpan& b) {
    return layout::less_nan_last(a.column.center, b.column.center);
  });
  std::vector<ColumnDef> columns = merge_repeated_cells(spans);
  fold_types_into_descriptions(columns, header.line);
  name_date_columns(columns, locale_code);

  std::vector<float> boundaries;
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
    boundaries.push_back(boundary_between(columns[i], columns[i + 1]));
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    columns[i].x_start = i == 0 ? 0.0f : boundaries[i - 1];
    if (i + 1 < columns.size()) {
      columns[i].x_end = boundaries[i];
    } else if (columns[i].column_type == ColumnType::Description) {
      // Descriptions run on past their heading, as far as the page when theirs is the last column.
      columns[i].x_end =
          std::max(columns[i].x_end + kLongRightMargin, page_width - kPageRightMargin);
    } else {
      columns[i].x_end +=
          is_short_type(columns[i].column_type) ? kShortRightMargin : kLongRightMargin;
    }
  }
  log::debug(kTarget, "Derived {} columns: {}", columns.size(), describe(columns));
  return columns;
}

std::vector<ColumnDef> infer_columns_from_data(std::span<const layout::VisualLine> sample,
                                               float page_width,
                                               const std::vector<ColumnDef>& derived) {
  std::vector<Span> date_spans;
  std::vector<Span> amount_spans;
  for (const auto& line : sample) {
    if (line.chunks.empty()) {
      continue;
    }
    const auto& first = line.chunks.front();
    const bool date_candidate =
        looks_like_date(first.text) && first.bbox.x0 < kDateZone * page_width;
    if (const auto* amount = amount_chunk(line, page_width)) {
      if (date_candidate) {
        date_spans.push_back(Span{first.bbox.x0, first.bbox.x1});
      }
      amount_spans.push_back(Span{amount->bbox.x0, amount->bbox.x1});
    }
  }
  const std::vector<Span> date_clusters = cluster_positions(std::move(date_spans));
  const std::vector<Span> amount_clusters = cluster_positions(std::move(amount_spans));
  log::debug(kTarget, "Data analysis: {} date clusters, {} amount clusters", date_clusters.size(),
             amount_clusters.size());

  std::vector<ColumnDef> columns;
  const auto header_date = first_date_column(derived);
  if (!date_clusters.empty()) {
    const float start = header_date
                            ? header_date->x_start
                            : std::max(0.0f, date_clusters.front().start - kDateLeftPadding);
    float widest_end = 0.0f;
    for (const auto& cluster : date_clusters) {
      widest_end = std::max(widest_end, cluster.end);
    }
    columns.push_back(column_from_span(start, kDateRightPadding + widest_end,
                                       header_date ? header_date->column_type : ColumnType::Date));
    log_inferred(columns.back());
  } else {
    columns = columns_of_group(derived, is_date_type);
  }

  const float description_start = columns.empty() ? 0.0f : columns.back().x_end;
  const float description_end = amount_clusters.empty()
                                    ? kDescriptionEndZone * page_width
                                    : amount_clusters.front().start - kDescriptionGap;
  if (description_start + kMinDescriptionWidth < description_end) {
    columns.push_back(
        column_from_span(description_start, description_end, ColumnType::Description));
    log::debug(kTarget, "Inferred Description column: {:.1f} - {:.1f}", description_start,
               description_end);
  }

  const std::vector<ColumnDef> header_amounts = columns_of_group(derived, is_amount_type);
  if (amount_clusters.empty() || header_amounts.size() >= 2) {
    columns.insert(columns.end(), header_amounts.begin(), header_amounts.end());
  } else if (amount_clusters.size() == 1) {
    const auto& cluster = amount_clusters.front();
    columns.push_back(column_from_span(
        cluster.start - kAmountLeftPadding, cluster.end + kAmountRightPadding,
        header_amounts.empty() ? ColumnType::Amount : header_amounts.front().column_type));
    log_inferred(columns.back());
  } else {
    for (std::size_t i = 0; i < amount_clusters.size(); ++i) {
      const ColumnType type = i == 0                            ? ColumnType::Debit
                              : i + 1 == amount_clusters.size() ? ColumnType::Balance
                                                                : ColumnType::Credit;
      columns.push_back(column_from_span(amount_clusters[i].start - kAmountLeftPadding,
                                         amount_clusters[i].end + kAmountRightPadding, type));
      log_inferred(columns.back());
    }
  }

  std::stable_sort(columns.begin(), columns.end(), [](const ColumnDef& a, const ColumnDef& b) {
    return layout::less_nan_last(a.center, b.center);
  });
  if (columns.empty()) {
    log::debug(kTarget, "Inferred {} columns from data: {}", 0, describe(columns));
    return columns;
  }
  columns.front().x_start = std::clamp(columns.front().x_start, 0.0f, kMaxFirstColumnStart);
  columns.back().x_end = std::max(columns.back().x_end, page_width - kPageRightMargin);
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
    auto& left = columns[i];
    auto& right = columns[i + 1];
    if (right.x_start > left.x_end + kMaxColumnGap) {
      const float middle = (left.x_end + right.x_start) / 2;
      left.x_end = middle;
      right.x_start = middle;
    }
  }
  log::debug(kTarget, "Inferred {} columns from data: {}", columns.size(), describe(columns));
  return columns;
}

std::vector<Span> cluster_positions(std::vector<Span> spans) {
  if (spans.size() <= 1) {
    return spans;
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return layout::less_nan_last(a.start, b.start);
  });
  std::vector<Span> clusters;
  Span current = spans.front();
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const Span& span = spans[i];
    if (span.start - current.end < kClusterDistance) {
      current.start = std::min(current.start, span.start);
      current.end = std::max(current.end, span.end);
    } else {
      clusters.push_back(current);
      current = span;
    }
  }
  clusters.push_back(current);
  return clusters;
}

}  // namespace corvelle::parser::table
