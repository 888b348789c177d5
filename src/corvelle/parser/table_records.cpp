/*
 * Factories and small queries for the table records, plus text names for row validation results.
 */
#include "corvelle/parser/table_records.hpp"

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::parser::table {

HeaderInfo HeaderInfo::create(std::size_t line_index, layout::VisualLine line,
                              std::vector<std::pair<std::string, ColumnType>> columns) {
  // `lines` is built from `line` before `line` is moved into the result; the other order would
  // copy a moved-from line.
  std::vector<layout::VisualLine> lines{line};
  return HeaderInfo{std::move(line), std::move(lines), std::move(columns), line_index, {}};
}

ColumnDef ColumnDef::create(float x_start, float x_end, float center, ColumnType column_type) {
  const bool flag = column_type == ColumnType::Date || column_type == ColumnType::TransactionDate ||
                    column_type == ColumnType::PostDate || column_type == ColumnType::ValueDate ||
                    column_type == ColumnType::Description;
  return ColumnDef{x_start, x_end, center, column_type, flag};
}

// Nothing here leaves recovery mode, e.g. three calls starting from off leave in_recovery true and
// fail_count 3.
void ParseContext::enter_recovery_mode() {
  constexpr std::string_view kTarget = "corvelle::parser::table";
  if (in_recovery) {
    ++fail_count;
    log::debug(kTarget, "Already in recovery mode, fail_count={}", fail_count);
    return;
  }
  in_recovery = true;
  fail_count = 1;
  log::debug(kTarget, "Entered recovery mode, fail_count=1");
}

std::optional<std::string> RawRow::get_any_date() const {
  // Types are tried in this fixed order, so a blank Date cell falls through to TransactionDate;
  // the returned text is untrimmed.
  for (const ColumnType type : {ColumnType::Date, ColumnType::TransactionDate, ColumnType::PostDate,
                                ColumnType::ValueDate}) {
    const auto cell = cells.find(type);
    if (cell != cells.end() && !unicode::trim(cell->second).empty()) {
      return cell->second;
    }
  }
  return std::nullopt;
}

std::string_view to_string(RowValidation validation) {
  switch (validation) {
    case RowValidation::Valid:
      return "Valid";
    case RowValidation::TypeMismatch:
      return "TypeMismatch";
    case RowValidation::Empty:
      return "Empty";
  }
  // Every enumerator returns above; this is reached only for a value outside the enum.
  fatal("unknown row validation");
}

std::string debug(RowValidation validation) {
  return std::string(to_string(validation));
}

}  // namespace corvelle::parser::table
