/*
 * Assigns the chunks of a table line to columns and judges the resulting rows. overlap and
 * best_column underlie assignment, anchor recording and boundary detection alike: a chunk belongs
 * to the column it overlaps most. Rows are then checked for cell types, for opening a table and
 * for continuing a description. Chunks covering several columns are reported with a suggested
 * type, and the positions of date and amount cells are recorded as anchors.
 */
#include "corvelle/parser/table_rows.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/column_groups.hpp"
#include "corvelle/parser/table_cells.hpp"

namespace corvelle::parser::table {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::table";

constexpr ColumnType kDateTypes[] = {ColumnType::Date, ColumnType::TransactionDate,
                                     ColumnType::PostDate, ColumnType::ValueDate};
constexpr ColumnType kAmountTypes[] = {ColumnType::Amount, ColumnType::Debit, ColumnType::Credit,
                                       ColumnType::Balance};
constexpr ColumnType kGeneralTypes[] = {ColumnType::Description, ColumnType::CheckNumber,
                                        ColumnType::Reference, ColumnType::TransactionType};
// Balance is an amount type but not a signed one. A balance cell alone therefore neither loosens
// date checks nor lets a row open a table, and it does not stop a row from being a continuation
// candidate.
constexpr ColumnType kSignedAmountTypes[] = {ColumnType::Amount, ColumnType::Debit,
                                             ColumnType::Credit};

// Points of the chunk that lie inside the column; touching edges give 0.
float overlap(const layout::TextChunk& chunk, const ColumnDef& column) {
  // E.g. chunk 100–140 and column 120–200 give min(140, 200) - max(100, 120) = 20.
  return std::max(0.0f,
                  std::min(chunk.bbox.x1, column.x_end) - std::max(chunk.bbox.x0, column.x_start));
}

// The column the chunk overlaps most, ties to the later one; nothing when it overlaps none.
std::optional<std::size_t> best_column(const layout::TextChunk& chunk,
                                       const std::vector<ColumnDef>& columns) {
  // best_overlap starts below any overlap, so the first column is always taken and `>=` moves ties
  // to later columns. Only a positive best counts, so no columns or no overlap give nothing.
  std::size_t best = 0;
  float best_overlap = -1.0f;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const float o = overlap(chunk, columns[i]);
    if (o >= best_overlap) {
      best = i;
      best_overlap = o;
    }
  }
  if (best_overlap > 0.0f) {
    return best;
  }
  return std::nullopt;
}

bool has_filled_cell(const RawRow& row, ColumnType type) {
  const auto cell = row.cells.find(type);
  return cell != row.cells.end() && !unicode::trim(cell->second).empty();
}

template <std::size_t N>
bool has_any_filled_cell(const RawRow& row, const ColumnType (&types)[N]) {
  return std::any_of(std::begin(types), std::end(types),
                     [&](ColumnType type) { return has_filled_cell(row, type); });
}

// True when a non-blank cell of `types` fails `looks_like`; the first such cell is logged.
template <std::size_t N, typename LooksLike>
bool has_mismatch(const RawRow& row, const ColumnType (&types)[N], LooksLike looks_like,
                  std::string_view kind) {
  for (const ColumnType type : types) {
    const auto cell = row.cells.find(type);
    if (cell == row.cells.end()) {
      continue;
    }
    const std::string_view text = unicode::trim(cell->second);
    if (!text.empty() && !looks_like(text)) {
      log::trace(kTarget, "Row {} type mismatch: {} column contains {} '{}'", row.row_index,
                 locale::debug(type), kind, text);
      return true;
    }
  }
  return false;
}

std::optional<ColumnType> suggested_type(std::string_view text, ColumnType first, ColumnType last) {
  if (looks_like_date(text)) {
    // Date shape is tested before amount shape; the suggestion prefers the left column's type,
    // then the right's, else the generic type.
    return is_date_type(first) ? first : is_date_type(last) ? last : ColumnType::Date;
  }
  if (looks_like_amount(text)) {
    return is_amount_type(first) ? first : is_amount_type(last) ? last : ColumnType::Amount;
  }
  return std::nullopt;
}

}  // namespace

RawRow assign_words_to_columns(const layout::VisualLine& line,
                               const std::vector<ColumnDef>& columns, std::uint32_t page,
                               std::uint32_t row_index) {
  std::map<ColumnType, std::string> cells;
  // Chunks of columns sharing a type join in one cell in chunk order, each followed by a space
  // that the trim below removes; chunks overlapping no column are dropped.
  for (const auto& chunk : line.chunks) {
    if (const auto column = best_column(chunk, columns)) {
      auto& cell = cells[columns[*column].column_type];
      cell += chunk.text;
      cell += ' ';
    }
  }
  for (auto& [type, text] : cells) {
    text = std::string(unicode::trim(text));
  }
  return RawRow{std::move(cells), line, page, row_index, false, {}};
}

std::vector<BoundaryCrossing> detect_boundary_crossings(
    const std::vector<layout::TextChunk>& chunks, const std::vector<ColumnDef>& columns) {
  std::vector<BoundaryCrossing> crossings;
  for (const auto& chunk : chunks) {
    // Collected in column order, so front and back are the leftmost and rightmost columns
    // overlapped.
    std::vector<std::pair<std::size_t, float>> overlapped;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const float o = overlap(chunk, columns[i]);
      if (o > 0.0f) {
        overlapped.emplace_back(i, o);
      }
    }
    if (overlapped.size() < 2) {
      continue;
    }
    const auto [first, first_overlap] = overlapped.front();
    const auto [last, last_overlap] = overlapped.back();
    const bool neighbours = last == first + 1;
    // A chunk over exactly two columns counts only when they are neighbours; over three or more it
    // always counts, but without a suggestion.
    if (overlapped.size() == 2 && !neighbours) {
      continue;
    }
    const auto suggestion =
        overlapped.size() == 2
            ? suggested_type(chunk.text, columns[first].column_type, columns[last].column_type)
            : std::nullopt;
    crossings.push_back(
        BoundaryCrossing{chunk, first, last, first_overlap, last_overlap, suggestion});
  }
  return crossings;
}

RowValidation validate_data_row(const RawRow& row, std::span<const std::string> patterns) {
  if (row.cells.empty()) {
    return RowValidation::Empty;
  }
  const bool has_amount = has_any_filled_cell(row, kSignedAmountTypes);
  // A date cell passes when it looks like a date, or, in a row with a signed amount, when it
  // matches one of the date shapes in `patterns`.
  const auto date_cell = [&](std::string_view text) {
    return looks_like_date(text) || (has_amount && has_date_shape(text, patterns));
  };
  // Date columns are checked before amount columns, and the first failing cell decides the result
  // and is logged.
  if (has_mismatch(row, kDateTypes, date_cell, "non-date") ||
      has_mismatch(row, kAmountTypes, looks_like_amount, "non-amount")) {
    return RowValidation::TypeMismatch;
  }
  return RowValidation::Valid;
}

bool validate_first_data_row(const RawRow& row) {
  const bool date = row.get_any_date().has_value();
  const bool amount = has_any_filled_cell(row, kAmountTypes);
  const bool general = has_any_filled_cell(row, kGeneralTypes);
  // A first row needs a date and a general cell; the amount appears only in the log.
  if (date && general) {
    return true;
  }
  log::debug(kTarget, "First row validation failed: date={}, amount={}, general={} - line: '{}'",
             date, amount, general, row.line.text());
  return false;
}

bool opens_table_without_date(const RawRow& row) {
  return has_any_filled_cell(row, kSignedAmountTypes) &&
         has_filled_cell(row, ColumnType::Description);
}

bool is_continuation_candidate(const RawRow& row) {
  // Rows without any cells are excluded, and a Balance cell does not rule a row out.
  return !row.get_any_date() && !row.cells.empty() &&
         !has_any_filled_cell(row, kSignedAmountTypes) &&
         has_filled_cell(row, ColumnType::Description);
}

void record_anchors_from_row(const std::vector<layout::TextChunk>& chunks,
                             const std::vector<ColumnDef>& columns, AnchorMap& anchors) {
  for (const auto& chunk : chunks) {
    const auto column = best_column(chunk, columns);
    if (!column) {
      continue;
    }
    const ColumnType type = columns[*column].column_type;
    // Only cells whose text matches their column's kind are recorded; anchors accumulate in
    // `anchors` across calls.
    if (is_date_type(type) && looks_like_date(chunk.text)) {
      anchors[type].push_back(
          ColumnAnchor{chunk.bbox.x0, chunk.bbox.x1, type, AnchorSource::DateCell});
    } else if (is_amount_type(type) && looks_like_amount(chunk.text)) {
      anchors[type].push_back(
          ColumnAnchor{chunk.bbox.x0, chunk.bbox.x1, type, AnchorSource::AmountCell});
    }
  }
}

}  // namespace corvelle::parser::table
