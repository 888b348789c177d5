#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/table_records.hpp"

// The columns of a table: from its header cells, or from the dates and amounts printed below it.
namespace corvelle::parser::table {

// A horizontal range in points, start before end.
struct Span {
  float start = 0;
  float end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// One column per located header keyword, left to right, with boundaries between neighbours;
// empty when no keyword can be located. `locale_code` decides the names of two date columns; a
// last Description column reaches the right edge of the page, `page_width` points wide.
std::vector<ColumnDef> derive_columns_from_header(const HeaderInfo& header,
                                                  std::string_view locale_code, float page_width);

// Date, description and amount columns inferred from where the sample lines print dates (left)
// and amounts (right) on a page `page_width` points wide, completed with the `derived` columns.
std::vector<ColumnDef> infer_columns_from_data(std::span<const layout::VisualLine> sample,
                                               float page_width,
                                               const std::vector<ColumnDef>& derived);

// The spans grouped into clusters of spans less than 50 points apart, ordered by start.
std::vector<Span> cluster_positions(std::vector<Span> spans);

}  // namespace corvelle::parser::table
