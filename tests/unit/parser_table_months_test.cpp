/*
 * Checks contains_month_name over texts in several languages and cases; the cases expect a month
 * name or abbreviation inside a longer word to count, as in 'maybe' and 'decline', while numbers,
 * empty text and 'Solde' do not.
 */
#include <gtest/gtest.h>

#include <string>

#include "corvelle/parser/table_months.hpp"

namespace corvelle::parser::table {
namespace {

TEST(ContainsMonthName, FindsAnyLocalesMonthInAnyCase) {
  const struct {
    std::string text;
    bool expected;
  } kCases[] = {
      {"15 January", true}, {"15 JAN", true},     {"maybe", true},  {"decline", true},
      {"3. MÄRZ", true},    {"1 DÉCEMBRE", true}, {"12 Okt", true}, {"juil.", true},
      {"Total 12", false},  {"", false},          {"12.34", false}, {"2024年1月", false},
      {"DECEMBRE", true},   {"Décision", true},   {"Solde", false},
  };
  for (const auto& [text, expected] : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(contains_month_name(text), expected);
  }
}

}  // namespace
}  // namespace corvelle::parser::table
