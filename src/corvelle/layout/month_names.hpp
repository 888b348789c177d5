#pragma once

#include <string_view>

namespace corvelle::layout {

// Whether `lower` (already lower-cased) is one of the month names and abbreviations of the
// English, French and German statements the layout steps recognise.
bool is_builtin_month_name(std::string_view lower);

}  // namespace corvelle::layout
