#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/types.hpp"

// The records that pass between the table stages of the statement parser and the bank hook sets.
namespace corvelle::parser::table {

using locale::ColumnType;

// One detected table header; table rows start at the line after `line_index`.
struct HeaderInfo {
  layout::VisualLine line;  // the header line, merged when the header spans several lines
  std::vector<layout::VisualLine> lines;                    // the source lines, top to bottom
  std::vector<std::pair<std::string, ColumnType>> columns;  // upper-cased cell text and its type
  std::size_t line_index = 0;  // index in the page's lines of the last header line
  // Upper-cased texts of the amount cells whose side cannot be told, in cell order: the rows of
  // such a table are left out.
  std::vector<std::string> unsided;

  // A single-line header: `lines` holds a copy of `line`.
  static HeaderInfo create(std::size_t line_index, layout::VisualLine line,
                           std::vector<std::pair<std::string, ColumnType>> columns);
};

// One table column, in points; a list of them runs left to right, and an empty list stands for
// a rejected table.
struct ColumnDef {
  float x_start = 0;
  float x_end = 0;
  float center = 0;  // centre x of the column's header cell
  ColumnType column_type = ColumnType::Other;
  bool flag = false;  // a date type or Description; never read

  // A column whose flag follows its type.
  static ColumnDef create(float x_start, float x_end, float center, ColumnType column_type);

  friend bool operator==(const ColumnDef&, const ColumnDef&) = default;
};

// The state of the table row loop, lent read-only to the bank hook operations.
struct ParseContext {
  std::optional<float> prev_y;  // centre of the last line processed without ending the table
  std::size_t consecutive_missing = 0;
  std::size_t fail_count = 0;  // failures since recovery mode was entered
  float typical_gap = 0;       // points
  bool in_recovery = false;

  // Switches recovery mode on with one failure, or counts one more failure when it is on.
  void enter_recovery_mode();
};

// One table line assigned to columns.
struct RawRow {
  std::map<ColumnType, std::string> cells;  // joined chunk texts per column; never empty texts
  layout::VisualLine line;                  // the source line with all its chunks
  std::uint32_t page = 0;                   // counted from 0
  std::uint32_t row_index = 0;  // position among the rows of one run of the row loop, from 0
  bool is_continuation = false;
  // Descriptions of the lines passed over between a brought-forward line and a row that opens its
  // table without a date, top to bottom: where entries end at their amount, the entry's first
  // lines.
  std::vector<std::string> lines_above;

  // The first present, non-blank cell of Date, TransactionDate, PostDate, ValueDate, as stored.
  std::optional<std::string> get_any_date() const;
};

enum class AnchorSource : std::uint8_t { Header, DateCell, AmountCell };

// Where the cells of one column type were seen.
struct ColumnAnchor {
  float x_start = 0;
  float x_end = 0;
  ColumnType column_type = ColumnType::Other;
  AnchorSource source = AnchorSource::Header;  // recorded, never read
};

using AnchorMap = std::map<ColumnType, std::vector<ColumnAnchor>>;

// A chunk that overlaps more than one column.
struct BoundaryCrossing {
  layout::TextChunk chunk;
  std::size_t first_column = 0;  // index of the leftmost column it overlaps
  std::size_t last_column = 0;   // index of the rightmost
  float first_overlap = 0;       // points
  float last_overlap = 0;        // points
  std::optional<ColumnType> suggested_type;
};

enum class RowValidation { Valid, TypeMismatch, Empty };

std::string_view to_string(RowValidation validation);
std::string debug(RowValidation validation);

}  // namespace corvelle::parser::table
