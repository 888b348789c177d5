#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvelle/parser/config.hpp"
#include "corvelle/parser/table_records.hpp"

// The row loop's decisions that belong to the table: where a table ends, which lines are
// summaries, and how a column boundary gives way to a chunk that straddles it.
namespace corvelle::parser::table {

// True when one of `rules`, tried in order, ends the table at the line of text `text` centred at
// `center_y`; the rule that fires is logged.
bool stop_rule_fires(std::string_view text, float center_y, const ParseContext& context,
                     const std::vector<StopRule>& rules);

// True when `text` holds one of `keywords`, compared upper-cased, as written or with all
// whitespace removed from both.
bool is_summary_line(std::string_view text, const std::vector<std::string>& keywords);

// True when the row's description holds one of `phrases` (a subtotal, or a total carried from
// page to page), compared as `is_summary_line` compares.
bool is_running_total(const RawRow& row, const std::vector<std::string>& phrases);

// Moves the boundary between the two neighbouring columns of each crossing where the chunk and
// the anchors seen so far allow it, in `columns` itself; true when at least one boundary moved.
bool adjust_boundaries(const std::vector<BoundaryCrossing>& crossings,
                       std::vector<ColumnDef>& columns, const AnchorMap& anchors);

}  // namespace corvelle::parser::table
