#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/table_records.hpp"

// One table line turned into a row of cells, and the judgement of that row.
namespace corvelle::parser::table {

// The row of `line`: each chunk goes to the column it overlaps most (ties to the later column);
// chunks that overlap no column stay only in the row's copy of the line.
RawRow assign_words_to_columns(const layout::VisualLine& line,
                               const std::vector<ColumnDef>& columns, std::uint32_t page,
                               std::uint32_t row_index);

// The chunks that overlap two neighbouring columns or three or more columns, in chunk order.
std::vector<BoundaryCrossing> detect_boundary_crossings(
    const std::vector<layout::TextChunk>& chunks, const std::vector<ColumnDef>& columns);

// Empty without cells, TypeMismatch when a date or amount cell does not look like one. On a row
// with an amount, a date cell with the shape of one of the date `patterns` passes whatever its
// numbers: a row dated "32.01.2024" is a row, left out later with a warning, never unseen.
RowValidation validate_data_row(const RawRow& row, std::span<const std::string> patterns);

// True when the row may open a table: it has a date and a description-like cell.
bool validate_first_data_row(const RawRow& row);

// True when a row without a date may open a table all the same: it has an Amount, Debit or
// Credit and a description, as the rows of a day printed below its date, on a continued page too.
bool opens_table_without_date(const RawRow& row);

// True when the row may continue the previous one: no date, no amount, a description.
bool is_continuation_candidate(const RawRow& row);

// Appends to `anchors` the edges of the chunks that look like dates in date columns and like
// amounts in amount columns.
void record_anchors_from_row(const std::vector<layout::TextChunk>& chunks,
                             const std::vector<ColumnDef>& columns, AnchorMap& anchors);

}  // namespace corvelle::parser::table
