/*
 * Checks AmexHooks: its identity and fingerprint, its en_US-based config with its own date
 * formats, how locate_header finds an Amount line a few lines below a detail heading, which footer
 * lines end a table, and detection through detector::detect. Pages come from page_of_texts, so
 * each line is one cell whose index is its place in the text list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/detector.hpp"
#include "corvelle/parsers/amex.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parsers::amex {
namespace {

using parser::testing::line_at;
using parser::testing::page_of_texts;
using ::testing::ElementsAre;

// Log target of the hooks' debug messages, read back through log::Capture.
constexpr std::string_view kTarget = "corvelle::parsers::amex";

std::vector<std::string> numbered_lines(std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    texts.push_back("line " + std::to_string(i));
  }
  return texts;
}

TEST(AmexHooks, IdentityAndFingerprint) {
  const AmexHooks hooks;
  EXPECT_EQ(hooks.bank_id(), "amex_credit");
  EXPECT_EQ(hooks.bank_name(), "American Express");
  const auto print = hooks.fingerprint();
  EXPECT_THAT(print.required_patterns, ElementsAre("American Express", "americanexpress"));
  EXPECT_THAT(print.header_keywords, ElementsAre("DATE", "AMOUNT"));
  EXPECT_EQ(print.min_keyword_matches, 1u);
  EXPECT_FALSE(hooks.use_fallback_header_detection());
  // Fallback header detection is off, and derive_columns returns nothing for this header.
  EXPECT_FALSE(hooks.derive_columns(
      parser::table::HeaderInfo::create(0, line_at(0, {{"A", 0, 1}}), {}), page_of_texts({"A"})));
}

TEST(AmexHooks, ConfigurationIsEnUsWithItsOwnDatesAndOneHeaderMatch) {
  const auto config = AmexHooks().config();
  ASSERT_TRUE(config);
  parser::ParserConfig expected =
      parser::ParserConfig::from_locale(locale::registry::get_locale("en_US"));
  // Only the dates differ from en_US; once they are replaced by the three formats and
  // min_header_matches is set to 1, the whole config equals en_US's.
  EXPECT_NE(config->date_formats, expected.date_formats);
  expected.date_formats = {"MM/dd/yy", "MM/dd/yyyy", "MM/dd"};
  expected.min_header_matches = 1;
  EXPECT_EQ(*config, expected);
}

TEST(AmexHooks, HeaderIsTheAmountLineWithinFiveLinesBelowADetailLine) {
  struct Case {
    std::size_t detail;
    std::string detail_text;
    std::size_t amount;
    std::string amount_text;
    std::optional<std::size_t> expected;
  };
  // With the detail at 3, Amount at 6 or 8 is found but 9, six lines below, is not. 'Details'
  // passes alone but not after 'New Charges' or 'Transaction'; case, a tab or trailing spaces do
  // not matter; 'Retail' and 'DETAILED' are no detail line, and 'Amount $' is no Amount line.
  const std::vector<Case> cases = {
      {3, "Detail", 6, "Amount", 6},
      {3, "Detail", 8, "amount", 8},
      {3, "Detail", 9, "Amount", std::nullopt},
      {3, "Details", 5, "Amount", 5},
      {3, "Transaction Details", 5, "Amount", std::nullopt},
      {3, "Payments Detail Continued", 4, "Amount", 4},
      {3, "Fees Detail\tfor card", 4, "Amount", 4},
      {3, "Detail", 4, "Amount $", std::nullopt},
      {3, "New Charges Detail", 5, "Amount", 5},
      {3, "Payments and Credits  detail ", 5, "Amount", 5},
      {3, "New Charges Details", 5, "Amount", std::nullopt},
      {3, "Retail", 5, "Amount", std::nullopt},
      {3, "Card DETAILED", 5, "Amount", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail_text + " / " + c.amount_text + " at " + std::to_string(c.amount));
    auto texts = numbered_lines(12);
    texts[c.detail] = c.detail_text;
    texts[c.amount] = c.amount_text;
    log::Capture capture;
    // Page index 2 appears in the not-found message.
    const auto header = AmexHooks().locate_header(page_of_texts(texts, 2), 0);
    ASSERT_EQ(header.has_value(), c.expected.has_value());
    if (!header) {
      EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                  ElementsAre("Amex: No header found on page 2"));
      continue;
    }
    // line_index is the Amount line, and the log names the detail and Amount lines as a range.
    EXPECT_EQ(header->line_index, *c.expected);
    EXPECT_EQ(header->line.text(), c.amount_text);
    EXPECT_THAT(header->columns,
                ElementsAre(std::pair{std::string("AMOUNT"), locale::ColumnType::Amount}));
    EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                ElementsAre("Amex: Found header at lines " + std::to_string(c.detail) + "-" +
                            std::to_string(c.amount)));
  }
}

TEST(AmexHooks, LaterDetailLineIsTriedWhenTheFirstHasNoAmount) {
  auto texts = numbered_lines(14);
  texts[1] = "Detail";
  texts[4] = "Detail";
  texts[9] = "Amount";
  // The detail at 1 has no Amount within five lines (9 is eight below), so the detail at 4, five
  // lines above 9, is used.
  const auto header = AmexHooks().locate_header(page_of_texts(texts), 0);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->line_index, 9u);
}

// Once the payments table has ended, the charges table further down the page is found from the
// line after it; a detail line above the start, even with its Amount line below it, is not used.
TEST(AmexHooks, SearchStartsAtTheGivenLine) {
  auto texts = numbered_lines(16);
  texts[1] = "Payments Detail";
  texts[3] = "Amount";
  texts[8] = "New Charges Detail";
  texts[10] = "Amount";
  const auto page = page_of_texts(texts);
  struct Case {
    std::size_t start;
    std::optional<std::size_t> expected;
  };
  // Starts 0 and 1 use the detail at 1; from 2 through 8 the charges detail at 8 gives 10, so the
  // start line itself is searched; from 9 both detail lines lie behind and nothing is found.
  for (const Case& c : std::vector<Case>{{0, 3}, {1, 3}, {2, 10}, {7, 10}, {8, 10}, {9, {}}}) {
    SCOPED_TRACE(c.start);
    const auto header = AmexHooks().locate_header(page, c.start);
    ASSERT_EQ(header.has_value(), c.expected.has_value());
    if (header) {
      EXPECT_EQ(header->line_index, *c.expected);
    }
  }
}

TEST(AmexHooks, TableEndsAtFooterPhrases) {
  const AmexHooks hooks;
  const parser::table::ParseContext context;
  struct Case {
    const char* text;
    std::optional<bool> expected;
  };
  // Non-end lines give nullopt, never false; 'Fees' alone ends a table but 'Fees charged' does
  // not, and a total followed by an amount still ends it.
  const std::vector<Case> cases = {
      {"Total Fees for this Period", true},
      {"Fees", true},
      {"Fees charged", std::nullopt},
      {"Total New Charges $1.00", true},
      {"Interest Charged", true},
      {"Important Notices", true},
      {"Closing Date 01/31/24", true},
      {"Account Ending 1-23456", true},
      {"Information on Pay Over Time", true},
      {"About Trailing Interest", true},
      {"Coffee shop 4.50", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hooks.is_table_end(line_at(100, {{c.text, 10, 200}}), context), c.expected);
  }
}

TEST(AmexHooks, DetectedByItsFingerprint) {
  const AmexHooks hooks;
  const std::vector<layout::PageLayout> pages = {
      page_of_texts({"American Express", "Date", "Amount", "americanexpress.com"})};
  // The page carries both required patterns and at least one keyword, which min_keyword_matches of
  // 1 allows.
  EXPECT_EQ(parser::detector::detect({{"amex_credit", hooks.fingerprint()}}, pages), "amex_credit");
  const std::vector<layout::PageLayout> other = {page_of_texts({"American Express", "Date"})};
  // Without the second required pattern detection fails, even though Date alone meets the keyword
  // count.
  EXPECT_EQ(parser::detector::detect({{"amex_credit", hooks.fingerprint()}}, other), std::nullopt);
}

}  // namespace
}  // namespace corvelle::parsers::amex
