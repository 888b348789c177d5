/*
 * Checks two readers of statement dates. read_period looks for two dates joined by a locale's
 * separator word and returns both as printed, plus a year boundary when the period runs from
 * December into January. read_statement_year scans a list of pages for the statement's year and
 * any such boundary. Both take a locale config from locale_configs, and each case builds its pages
 * from plain text lines with page_of_texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/parser/generic_period.hpp"
#include "locale_configs.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::generic {
namespace {

using corvelle::testing::locale_config;
using testing::page_of_texts;
using transaction::normalizer::YearBoundary;

// The separators covered are "to", "bis", "au", the Chinese ones, a hyphen and "THROUGH". A
// boundary appears only for December 2023 to January 2024, and its numbers match the start's year,
// month and day and the end's month and day. 11/2022 to 01/2024 crosses more than one year end and
// gets none. A lone date, or dates on separate lines with no separator between them, gives no
// period.
TEST(ReadPeriod, TheDatesAroundALocaleSeparatorInTheLocaleFormats) {
  struct Case {
    const char* locale;
    std::vector<std::string> lines;
    std::optional<StatementPeriod> period;
  };
  const std::vector<Case> cases = {
      {"en_GB",
       {"Statement date 31 January 2024", "1 January 2024 to 31 January 2024"},
       StatementPeriod{"1 January 2024", "31 January 2024", std::nullopt}},
      {"de_DE",
       {"Zeitraum 01.01.2024 bis 31.01.2024"},
       StatementPeriod{"01.01.2024", "31.01.2024", std::nullopt}},
      {"fr_FR", {"du 01/01/2024 au 31/01/2024"}, StatementPeriod{"01/01/2024", "31/01/2024", {}}},
      {"zh_CN",
       {"起止日期：2024-01-01 至 2024-01-31"},
       StatementPeriod{"2024-01-01", "2024-01-31", std::nullopt}},
      {"zh_CN",
       {"2024年1月1日至2024年1月31日"},
       StatementPeriod{"2024年1月1日", "2024年1月31日", {}}},
      {"en_US",
       {"Billing Period: 01/14/24 - 02/13/24"},
       StatementPeriod{"01/14/24", "02/13/24", std::nullopt}},
      {"en_US",
       {"Statement Period: 12/18/2023 THROUGH 01/17/2024"},
       StatementPeriod{"12/18/2023", "01/17/2024", YearBoundary{2023, 12, 18, 1, 17}}},
      {"en_GB",
       {"18 December 2023 to 17 January 2024"},
       StatementPeriod{"18 December 2023", "17 January 2024", YearBoundary{2023, 12, 18, 1, 17}}},
      {"en_US",
       {"Period 11/01/2022 - 01/31/2024"},
       StatementPeriod{"11/01/2022", "01/31/2024", std::nullopt}},
      {"en_US", {"Transfer to savings 01/15/2024", "Account 4471-0093-2285"}, std::nullopt},
      {"en_US", {"Total 12/01/2023", "01/31/2024 Totals"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The last line names the case because it holds the dates in most cases.
    SCOPED_TRACE(c.lines.back());
    EXPECT_EQ(read_period(page_of_texts(c.lines), locale_config(c.locale)), c.period);
  }
}

// A full date in the text fixes the year ahead of a bare four-digit number such as the house
// number 2045, which is taken only when no date is present. A full date also wins over a
// month-year pair such as 12/2023. A period from December 2023 into January 2024 yields its start
// year 2023 and a boundary with that year and month.
TEST(ReadStatementYear, DatedYearsWinOverBareNumbers) {
  struct Case {
    const char* locale;
    std::vector<std::vector<std::string>> pages;
    std::optional<std::int32_t> year;
    std::optional<YearBoundary> boundary;
  };
  const std::vector<Case> cases = {
      {"en_US", {{"2045 Harbor Road", "Statement date 01/15/2024"}}, 2024, std::nullopt},
      {"en_US", {{"Suite 2050"}, {"Closing Date 02/13/24"}}, 2024, std::nullopt},
      {"en_GB", {{"2045 Harbor Road", "Statement for March 2023"}}, 2023, std::nullopt},
      {"de_DE", {{"Kontoauszug 12/2023", "Datum 02.01.2024"}}, 2024, std::nullopt},
      {"zh_CN", {{"账单日 2024年1月5日"}}, 2024, std::nullopt},
      {"en_GB", {{"Statement December 2023 - January 2024"}}, 2023, YearBoundary{2023, 12}},
      {"en_US", {{"From Dec. 18, 2023 to Jan. 17, 2024"}}, 2023, YearBoundary{2023, 12}},
      {"en_US", {{"Printed 01/17/2024 for 12/2023"}}, 2024, std::nullopt},
      {"en_US", {{"2045 Harbor Road"}}, 2045, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages.front().front());
    std::vector<layout::PageLayout> pages;
    for (const auto& texts : c.pages) {
      // Each page gets its position in the list as its index, so in the second case the closing
      // date sits on page 1.
      pages.push_back(page_of_texts(texts, int_cast<std::uint32_t>(pages.size())));
    }
    const auto found = read_statement_year(pages, locale_config(c.locale));
    EXPECT_EQ(found.year, c.year);
    EXPECT_EQ(found.boundary, c.boundary);
  }
}

}  // namespace
}  // namespace corvelle::parser::generic
