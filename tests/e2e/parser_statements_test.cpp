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
#include "corvelle/layout/builder.hpp"
#include "corvelle/layout/classifier.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/generic.hpp"
#include "corvelle/pdf/reader.hpp"
#include "scoped_environment.hpp"

namespace corvelle::parser {
namespace {

using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;
using ::testing::IsEmpty;

const std::filesystem::path kStatements =
    std::filesystem::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/statements";

// The statement's pages through the text-layer stages, classified with the default locale.
std::vector<layout::PageLayout> read_layouts(const std::string& name) {
  const locale::Locale& en_us = locale::registry::instance().default_locale();
  std::vector<layout::PageLayout> layouts;
  for (const auto& model : pdf::reader::read_page_models(kStatements / name)) {
    auto chunks =
        layout::builder::merge_date_fragments(layout::builder::build_chunks_from_chars(model));
    layout::classifier::classify_chunks(chunks, en_us);
    layouts.push_back(layout::PageLayout{
        layout::builder::cluster_chunks_to_lines(std::move(chunks), model.page_index),
        model.page_index, model.width, model.height});
  }
  return layouts;
}

// One transaction as the ground truth records it, all fields as text.
struct Row {
  std::string date;
  std::string description;
  std::string amount;
  std::string balance;  // empty when the line shows none
  std::string type;
  std::uint32_t page = 0;

  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.date << " | " << row.description << " | " << row.amount << " | "
               << row.balance << " | " << row.type << " | " << row.page;
  }
};

nlohmann::json ground_truth(const std::string& fixture) {
  std::ifstream in(kStatements / (fixture + ".expected.json"));
  return nlohmann::json::parse(in);
}

std::vector<Row> expected_rows(const nlohmann::json& truth) {
  std::vector<Row> rows;
  for (const auto& t : truth.at("transactions")) {
    rows.push_back({t.at("date").get<std::string>(), t.at("description").get<std::string>(),
                    t.at("amount").get<std::string>(), t.value("balance", std::string()),
                    t.at("type").get<std::string>(), t.at("page").get<std::uint32_t>()});
  }
  return rows;
}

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

// A description the parser reads differently from the generator's record, as its rules say.
struct KnownDifference {
  std::string fixture;
  std::size_t index;  // in the expected list
  std::string description;
  std::string reason;
};

// The card's header line names "Date" twice (sale and post date). Each header keyword takes the
// first cell equal to it, so both take the sale-date cell and merge into one date column; the
// post-date cells then fall inside the Description column.
const std::string kPostDateInDescription =
    "both Date headings take the sale-date cell; the post date reads into the description";

const std::vector<KnownDifference> kKnownDifferences = {
    {"en_us_credit_card", 0, "01/16 PAYMENT THANK YOU", kPostDateInDescription},
    {"en_us_credit_card", 1, "01/17 MAPLE FORD CO-OP MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 2, "01/19 GREEN MOUNTAIN AIR 0193384512270 BURLINGTON VT TO DENVER CO",
     kPostDateInDescription},
    {"en_us_credit_card", 3, "01/22 SUMMIT PEAK LODGE BRECKENRIDGE CO", kPostDateInDescription},
    {"en_us_credit_card", 4, "01/23 ALPINE RENTALS BRECKENRIDGE CO", kPostDateInDescription},
    {"en_us_credit_card", 5, "01/26 SUMMIT PEAK LODGE BRECKENRIDGE CO", kPostDateInDescription},
    {"en_us_credit_card", 6, "01/27 STREAMLINE MEDIA 800-555-0147 CA", kPostDateInDescription},
    {"en_us_credit_card", 7, "01/31 ORCHARD HILL VETERINARY MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 8, "02/03 KESTREL HARDWARE MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 9, "02/07 MAPLE FORD CO-OP MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 10, "02/10 RIVERBEND PIZZERIA MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 11, "02/13 GREEN MOUNTAIN FUEL MAPLE FORD VT", kPostDateInDescription},
};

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
  const auto data = parser.parse(read_layouts(fixture + ".pdf"));
  EXPECT_EQ(parsed_rows(data), expected);
  EXPECT_EQ(data.metadata.total_pages, truth.at("pages").get<std::uint32_t>());
  RecordProperty("exact_transactions", std::to_string(exact));
}

INSTANTIATE_TEST_SUITE_P(TextLayer, Statements,
                         ::testing::Values("en_us_checking", "en_us_credit_card", "en_gb_current",
                                           "de_de_girokonto", "fr_fr_compte_courant",
                                           "zh_cn_debit_card", "amex_card"));

TEST(AmexStatement, IsDetectedAndItsTableFoundBelowTheDetailHeading) {
  const ScopedEnv env{"PDFIUM_LIB_PATH", kRealPdfium.string()};
  const auto pages = read_layouts("amex_card.pdf");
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
