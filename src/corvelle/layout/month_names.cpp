/*
 * Checks whether an already lower-cased word is a month name or abbreviation from a fixed list of
 * English, French and German spellings, including accent-free twins such as "aout" beside "août".
 */
#include "corvelle/layout/month_names.hpp"

#include <algorithm>
#include <array>

namespace corvelle::layout {

namespace {

// clang-format off
constexpr std::array<std::string_view, 55> kBuiltinMonthNames = {
  "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec",
  "avr", "mai", "okt", "dez", "june", "july", "sept", "janv", "mars", "juin", "juil", "aout",
  "août", "déc", "marz", "mär", "märz", "juni", "juli", "march", "april", "févr", "avril",
  "august", "januar", "january", "october", "janvier", "fevrier", "juillet", "octobre",
  "februar", "oktober", "february", "november", "december", "février", "novembre", "decembre",
  "dezember", "september", "septembre", "décembre",
};
// clang-format on

}  // namespace

bool is_builtin_month_name(std::string_view lower) {
  // A linear scan with exact byte comparison, so case, accents and trailing commas must be settled
  // before the call.
  return std::find(kBuiltinMonthNames.begin(), kBuiltinMonthNames.end(), lower) !=
         kBuiltinMonthNames.end();
}

}  // namespace corvelle::layout
