#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/hooks.hpp"
#include "corvelle/parser/table_records.hpp"

namespace corvelle::parser::generic {

// The rows one table pass accepted and the line at which the table ended.
struct TableRows {
  std::vector<table::RawRow> rows;      // in the order of acceptance
  std::optional<std::size_t> end_line;  // absent when the page's lines ran out
};

// Reads one table of `page` from `start_line` down. Boundaries the loop moves stay moved in
// `columns`. `hooks` is null when no bank was detected, `header` null for a table carried over
// from the previous page.
TableRows parse_table_rows_with_end(const layout::PageLayout& page, std::size_t start_line,
                                    std::vector<table::ColumnDef>& columns,
                                    const hooks::BankHooks* hooks, const ParserConfig& config,
                                    const table::HeaderInfo* header);

}  // namespace corvelle::parser::generic
