#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/parser/generic.hpp"
#include "scoped_environment.hpp"
#include "statement_truth.hpp"
#include "text_layouts.hpp"

namespace corvelle::parser {
namespace {

using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;
using corvelle::testing::truth::expected_rows;
using corvelle::testing::truth::ground_truth;
using corvelle::testing::truth::kKnownDifferences;
using corvelle::testing::truth::kStatements;
using corvelle::testing::truth::Row;
using ::testing::IsEmpty;

std::vector<Row> parsed_rows(const transaction::StatementData& data) {
  std::vector<Row> rows;
  for (const auto& account : data.accounts) {
    for (const auto& t : account.transactions) {
      rows.push_back({t.date.to_string(), t.description, t.amount.to_string(),
                      t.balance ? t.balance->to_string() : std::string(),
                      std::string(transaction::to_string(t.type)), t.page});
    }
  }
  return rows;
}

class Statements : public ::testing::TestWithParam<std::string> {
 protected:
  ScopedEnv env_{"PDFIUM_LIB_PATH", kRealPdfium.string()};
};

TEST_P(Statements, TransactionsMatchTheGroundTruthExceptTheKnownDifferences) {
  const std::string& fixture = GetParam();
  const auto truth = ground_truth(fixture);
  auto expected = expected_rows(truth);
  std::size_t exact = expected.size();
  for (const auto& difference : kKnownDifferences) {
    if (difference.fixture == fixture) {
      SCOPED_TRACE(difference.reason);
      ASSERT_LT(difference.index, expected.size());
      EXPECT_NE(expected[difference.index].description, difference.description);
      expected[difference.index].description = difference.description;
      --exact;
    }
  }
  const generic::GenericParser parser;
  const auto data =
      parser.parse(corvelle::testing::read_text_layouts(kStatements / (fixture + ".pdf")));
  EXPECT_EQ(parsed_rows(data), expected);
  EXPECT_EQ(data.metadata.total_pages, truth.at("pages").get<std::uint32_t>());
  RecordProperty("exact_transactions", std::to_string(exact));
}

INSTANTIATE_TEST_SUITE_P(
    TextLayer, Statements,
    ::testing::Values("en_us_checking", "en_us_credit_card", "en_gb_current", "de_de_girokonto",
                      "fr_fr_compte_courant", "zh_cn_debit_card", "amex_card", "en_gb_continued",
                      "en_us_new_year", "en_gb_spaced_headings", "en_gb_split_heading",
                      "en_us_side_amounts", "amex_card_sections", "en_us_credit_union",
                      "en_us_page_totals", "en_us_description_last", "en_gb_type_channel"));

// One layout of entries over several lines printed both ways, the amount beside the last line
// and beside the first, and with page breaks that cut entries; and layouts that mix entries ending
// at their amount line with entries that print a line under it.
INSTANTIATE_TEST_SUITE_P(EntryLines, Statements,
                         ::testing::Values("en_gb_amounts_last_line", "en_gb_amounts_first_line",
                                           "en_gb_amounts_across_pages", "en_gb_card_foreign",
                                           "en_gb_reference_lines"));

// A reference line under one entry's amount line, above the closing or a page's carried-forward
// line, among wrapped entries ending at their amount line; an entry holding its amount above a
// page break, and below it an entry whose amount comes on its second line.
INSTANTIATE_TEST_SUITE_P(LinesUnderAmounts, Statements,
                         ::testing::Values("en_gb_reference_last_entry", "en_gb_reference_page_end",
                                           "en_gb_total_after_amount"));

// Amount headings that carry a side or a unit in parentheses: "Amount(out)", "Amount (Dr)",
// "Balance(Cr)", "Amount(Rs.)".
INSTANTIATE_TEST_SUITE_P(HeadingMarkers, Statements,
                         ::testing::Values("en_gb_side_markers", "en_gb_dr_cr_markers",
                                           "en_rupee_units"));

// Parentheses that hold another word than a side or a currency ("Amount(FX)", "Amount(VAT)"), a
// side marked on one heading of a pair only ("Amount | Amount(Cr)"), and full-width parentheses
// ("支出（元）", "金额（支出）").
INSTANTIATE_TEST_SUITE_P(HeadingPairs, Statements,
                         ::testing::Values("en_gb_card_fx", "en_gb_vat_sides",
                                           "en_gb_credit_marked", "zh_cn_full_width_units",
                                           "zh_cn_full_width_sides"));

// A continued page whose column heading repeats below a letterhead of one, two or three lines.
INSTANTIATE_TEST_SUITE_P(Letterheads, Statements,
                         ::testing::Values("en_gb_letterhead_1", "en_gb_letterhead_2",
                                           "en_gb_letterhead_3"));

// Rows dated with a date no calendar has are left out with a warning naming their row and amount,
// and count among the rows: the transactions below keep their own row numbers.
TEST(ImpossibleDates, RowsAreWarnedAndCounted) {
  const ScopedEnv env{"PDFIUM_LIB_PATH", kRealPdfium.string()};
  for (const std::string& fixture : corvelle::testing::truth::kImpossibleDateFixtures) {
    SCOPED_TRACE(fixture);
    const auto truth = ground_truth(fixture);
    const generic::GenericParser parser;
    log::Capture capture;
    const auto data =
        parser.parse(corvelle::testing::read_text_layouts(kStatements / (fixture + ".pdf")));
    EXPECT_EQ(parsed_rows(data), expected_rows(truth));
    std::vector<std::uint32_t> row_numbers;
    for (const auto& account : data.accounts) {
      for (const auto& t : account.transactions) {
        row_numbers.push_back(t.row_index);
      }
    }
    EXPECT_EQ(row_numbers, corvelle::testing::truth::expected_row_numbers(truth));
    EXPECT_EQ(capture.messages(log::Level::Warn, "corvelle::transaction::builder"),
              corvelle::testing::truth::left_out_warnings(truth));
  }
}

TEST(AmexStatement, IsDetectedAndItsTableFoundBelowTheDetailHeading) {
  const ScopedEnv env{"PDFIUM_LIB_PATH", kRealPdfium.string()};
  const auto pages = corvelle::testing::read_text_layouts(kStatements / "amex_card.pdf");
  ASSERT_EQ(pages.size(), 2u);
  const generic::GenericParser parser;
  log::Capture capture;
  const auto data = parser.parse(pages);
  EXPECT_EQ(data.metadata.bank_id, "amex_credit");
  EXPECT_EQ(data.metadata.bank_name, "American Express");
  EXPECT_THAT(capture.messages(log::Level::Debug, "corvelle::locale::detector"), IsEmpty());

  const auto& lines = pages[1].lines;
  const auto detail = std::find_if(lines.begin(), lines.end(),
                                   [](const auto& line) { return line.text() == "Detail"; });
  ASSERT_NE(detail, lines.end());
  const auto found = capture.messages(log::Level::Debug, "corvelle::parser::generic");
  const std::string prefix = "Using hook's locate_header result at line ";
  const auto header = std::find_if(found.begin(), found.end(), [&](const std::string& message) {
    return message.rfind(prefix, 0) == 0;
  });
  ASSERT_NE(header, found.end());
  const auto header_line = std::stoul(header->substr(prefix.size()));
  EXPECT_GT(header_line, static_cast<unsigned long>(detail - lines.begin()));
  EXPECT_EQ(lines.at(header_line).text(), "Amount");
}

}  // namespace
}  // namespace corvelle::parser
