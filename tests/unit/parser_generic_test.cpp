#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/parser/generic.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::generic {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::page_of_texts;

constexpr std::string_view kTarget = "corvelle::parser::generic";

// The statement year the parser reported for `pages`.
std::string logged_year(const std::vector<layout::PageLayout>& pages) {
  const GenericParser parser;
  log::Capture capture;
  parser.parse(pages);
  const auto lines = capture.messages(log::Level::Info, kTarget);
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? std::string() : lines.front();
}

TEST(GenericParser, RegistersTheBuiltInBankHooks) {
  log::Capture capture;
  const GenericParser parser;
  EXPECT_THAT(capture.messages(log::Level::Info, "corvelle::parsers"),
              ElementsAre("Registered 1 bank hooks"));
}

TEST(GenericParser, EmptyStatementHasNoAccountsAndNoMetadata) {
  const GenericParser parser;
  log::Capture capture;
  const auto data = parser.parse({});
  EXPECT_EQ(data.metadata.total_pages, 0u);
  EXPECT_EQ(data.metadata.bank_id, std::nullopt);
  EXPECT_EQ(data.metadata.bank_name, std::nullopt);
  EXPECT_EQ(data.metadata.period_start, std::nullopt);
  EXPECT_EQ(data.metadata.period_end, std::nullopt);
  EXPECT_EQ(data.metadata.currency, "");
  EXPECT_THAT(data.accounts, IsEmpty());
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Statement year extracted: None"));
  EXPECT_THAT(capture.messages(log::Level::Debug, "corvelle::parser::detector"), IsEmpty());
}

TEST(GenericParser, PeriodIsReadAroundTheFirstThrough) {
  const std::string long_text(50, 'x');
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> start;
    std::optional<std::string> end;
  };
  const std::vector<Case> cases = {
      {{"Period 01/01/20 through 01/31/20"}, "Period 01/01/20", "01/31/20"},
      {{"Period 01/01/20 Through 01/31/20"}, std::nullopt, std::nullopt},
      {{"Statement", "From 03/01/21 through 03/31/21", "Summary"}, "From 03/01/21", "03/31/21"},
      {{long_text + " 01/01/20 through 01/31/20"}, std::nullopt, std::nullopt},
      {{"01/01/20 through 01/31/20 " + long_text}, std::nullopt, std::nullopt},
      {{"Period through 01/31/20"}, std::nullopt, std::nullopt},
      {{"1 through 2 and 3 through 4"}, "1", "2 and 3 through 4"},
  };
  const GenericParser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    const auto data = parser.parse(std::vector{page_of_texts(c.lines)});
    EXPECT_EQ(data.metadata.period_start, c.start);
    EXPECT_EQ(data.metadata.period_end, c.end);
    EXPECT_EQ(data.metadata.total_pages, 1u);
  }
}

TEST(GenericParser, FindsTheLastLineWithADigit) {
  struct Case {
    std::string text;
    std::optional<std::string> date;
  };
  const std::vector<Case> cases = {
      {"  ", std::nullopt},
      {"no digits here", std::nullopt},
      {" Opened 01/02/20\r\nClosed  \r\n", "Opened 01/02/20"},
      {"a 1\nb 2\nc", "b 2"},
      {std::string(49, '1'), std::string(49, '1')},
      {std::string(50, '1'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GenericParser::find_date_in_text(c.text), c.date);
  }
}

TEST(GenericParser, StatementYearComesFromTheFirstTwoPages) {
  struct Case {
    std::vector<std::vector<std::string>> pages;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {{{"Statement date 01/15/99"}}, "Some(2099)"},
      {{{"Total 2099.00", "Opened 03/04/2021"}}, "Some(2099)"},
      {{{"Years 1999 2100 FY2024 2024x"}, {"nothing"}}, "None"},
      {{{"Since 2000"}}, "Some(2000)"},
      {{{"Page one"}, {"Printed 2015"}}, "Some(2015)"},
      {{{"Printed 2023"}, {"Printed 2050"}}, "Some(2023)"},
      {{{"Page one"}, {"Page two"}, {"Printed 2015"}}, "None"},
      {{{"Due 5-6-(07).", "Posted 01/02/21"}}, "Some(2007)"},
      {{{"Due 1/2/3/45 and 1-2-345"}}, "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    std::vector<layout::PageLayout> pages;
    for (const auto& texts : c.pages) {
      pages.push_back(page_of_texts(texts, int_cast<std::uint32_t>(pages.size())));
    }
    EXPECT_EQ(logged_year(pages), "Statement year extracted: " + c.logged);
  }
}

}  // namespace
}  // namespace corvelle::parser::generic
