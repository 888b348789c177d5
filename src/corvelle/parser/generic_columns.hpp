#pragma once

#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/hooks.hpp"
#include "corvelle/parser/table_records.hpp"

namespace corvelle::parser::generic {

// The columns of the table under `header` on `page`: the bank's own (`hooks`, null without a
// detected bank), else those named by the header, completed from the lines below it when the
// header lacks a date or a description column. Empty when the table is rejected (a summary table,
// or neither a description nor an amount column).
std::vector<table::ColumnDef> derive_columns(const table::HeaderInfo& header,
                                             const layout::PageLayout& page,
                                             const hooks::BankHooks* hooks,
                                             const ParserConfig& config);

}  // namespace corvelle::parser::generic
