#pragma once

#include <optional>
#include <string_view>

namespace corvelle::parser::table {

// Whether `text`, lower-cased, holds any registered locale's month name or abbreviation as a
// substring ("maybe" holds "may").
bool contains_month_name(std::string_view text);

// The month (1 to 12) that `word` names in full or abbreviated in any registered locale, compared
// lower-cased; nothing for any other word.
std::optional<unsigned> month_of_name(std::string_view word);

}  // namespace corvelle::parser::table
