#pragma once

#include <string_view>

namespace corvelle::parser::table {

// Whether `text`, lower-cased, holds any registered locale's month name or abbreviation as a
// substring ("maybe" holds "may").
bool contains_month_name(std::string_view text);

}  // namespace corvelle::parser::table
