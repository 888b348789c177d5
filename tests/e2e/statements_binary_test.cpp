#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "edit_distance.hpp"
#include "process.hpp"
#include "statement_truth.hpp"

namespace corvelle {
namespace {

using testing::truth::expected_row_numbers;
using testing::truth::expected_rows;
using testing::truth::ground_truth;
using testing::truth::kImpossibleDateFixtures;
using testing::truth::kKnownDifferences;
using testing::truth::left_out_warnings;
using testing::truth::Row;

// The program run on one fixture statement from the repository root, as a user would.
std::string run_corvelle(const std::string& fixture, const std::string& format) {
  const auto result = testing_support::run_process(
      CORVELLE_BINARY, {"-i", "tests/fixtures/statements/" + fixture + ".pdf", "-f", format},
      {{"CORVELLE_LOG", "error"},
       {"PDFIUM_LIB_PATH", std::nullopt},
       {"PPOCR_MODEL_DIR", std::nullopt},
       {"ORT_DYLIB_PATH", std::nullopt}},
      CORVELLE_SOURCE_DIR);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return result.out;
}

std::vector<Row> rows_from_json(const std::string& text) {
  EXPECT_TRUE(text.ends_with("}\n"));
  const auto document = nlohmann::json::parse(text);
  std::vector<Row> rows;
  for (const auto& account : document.at("accounts")) {
    for (const auto& t : account.at("transactions")) {
      rows.push_back({t.at("date").get<std::string>(), t.at("description").get<std::string>(),
                      t.at("amount").get<std::string>(), t.value("balance", std::string()),
                      t.at("type").get<std::string>(), t.at("page").get<std::uint32_t>()});
    }
  }
  return rows;
}

// The records of a CSV text: comma-separated fields, double quotes around fields that need them.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      records.back().push_back(std::move(field));
      field.clear();
      records.emplace_back();
    } else {
      field += c;
    }
  }
  records.back().push_back(std::move(field));
  return records;
}

std::vector<Row> rows_from_csv(const std::string& text) {
  EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n"));
  auto records = csv_records(text.substr(0, text.size() - 1));
  EXPECT_EQ(records.front(),
            (std::vector<std::string>{"account_number", "account_type", "date", "description",
                                      "amount", "balance", "type", "page", "row_index"}));
  std::vector<Row> rows;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    EXPECT_EQ(r.size(), 9u);
    rows.push_back({r.at(2), r.at(3), r.at(4), r.at(5), r.at(6),
                    static_cast<std::uint32_t>(std::stoul(r.at(7)))});
  }
  return rows;
}

std::vector<Row> read_rows(const std::string& fixture, const std::string& format) {
  const std::string out = run_corvelle(fixture, format);
  return format == "json" ? rows_from_json(out) : rows_from_csv(out);
}

struct Case {
  std::string fixture;
  std::string format;

  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.fixture << " " << c.format; }
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.fixture + "_" + info.param.format;
}

class TextLayerStatement : public ::testing::TestWithParam<Case> {};

TEST_P(TextLayerStatement, MatchesTheGroundTruthExceptTheKnownDifferences) {
  const auto& [fixture, format] = GetParam();
  auto expected = expected_rows(ground_truth(fixture));
  for (const auto& difference : kKnownDifferences) {
    if (difference.fixture == fixture) {
      expected.at(difference.index).description = difference.description;
    }
  }
  EXPECT_EQ(read_rows(fixture, format), expected);
}

std::vector<Case> text_layer_cases(std::initializer_list<const char*> fixtures) {
  std::vector<Case> cases;
  for (const char* fixture : fixtures) {
    for (const char* format : {"json", "csv"}) {
      cases.push_back({fixture, format});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TextLayerStatement,
    ::testing::ValuesIn(text_layer_cases(
        {"en_us_checking", "en_us_credit_card", "en_gb_current", "de_de_girokonto",
         "fr_fr_compte_courant", "zh_cn_debit_card", "amex_card", "en_gb_continued",
         "en_us_new_year", "en_gb_spaced_headings", "en_gb_split_heading", "en_us_side_amounts",
         "amex_card_sections", "en_us_credit_union", "en_us_page_totals", "en_gb_amounts_last_line",
         "en_gb_amounts_first_line", "en_us_description_last", "en_gb_type_channel"})),
    case_name);

// Entries cut by page breaks, and entries ending at their amount line mixed with entries that
// print a line under it.
INSTANTIATE_TEST_SUITE_P(EntryLines, TextLayerStatement,
                         ::testing::ValuesIn(text_layer_cases({"en_gb_amounts_across_pages",
                                                               "en_gb_card_foreign",
                                                               "en_gb_reference_lines"})),
                         case_name);

// Rows dated with a date no calendar has ("32.01.2024", "15.13.2024", "00/05/2024",
// "12 Foo 2024") are left out with a warning that gives their row and amount, as a row dated
// "30.02.2024" is, and they count among the rows. They used to vanish without a word, their
// further lines joined to the transaction above, the rows below numbered as if they were not there.
TEST(ImpossibleDates, RowsAreLeftOutWithAWarningAndCountAmongTheRows) {
  for (const std::string& fixture : kImpossibleDateFixtures) {
    SCOPED_TRACE(fixture);
    const auto truth = ground_truth(fixture);
    const auto result = testing_support::run_process(
        CORVELLE_BINARY, {"-i", "tests/fixtures/statements/" + fixture + ".pdf"},
        {{"CORVELLE_LOG", std::nullopt},
         {"CORVELLE_LOG_STYLE", "never"},
         {"PDFIUM_LIB_PATH", std::nullopt},
         {"PPOCR_MODEL_DIR", std::nullopt},
         {"ORT_DYLIB_PATH", std::nullopt}},
        CORVELLE_SOURCE_DIR);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> warnings;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
      constexpr std::string_view kWarning = " WARN  corvelle::transaction::builder] ";
      if (const auto at = line.find(kWarning); at != std::string::npos) {
        warnings.push_back(line.substr(at + kWarning.size()));
      }
    }
    EXPECT_EQ(warnings, left_out_warnings(truth));
    EXPECT_EQ(rows_from_json(result.out), expected_rows(truth));
    const auto document = nlohmann::json::parse(result.out);
    std::vector<std::uint32_t> row_numbers;
    for (const auto& t : document.at("accounts").at(0).at("transactions")) {
      row_numbers.push_back(t.at("row_index").get<std::uint32_t>());
    }
    EXPECT_EQ(row_numbers, expected_row_numbers(truth));
  }
}

// Parentheses that hold another word than a side or a currency, a side marked on one heading of
// a pair only, and full-width parentheses.
INSTANTIATE_TEST_SUITE_P(
    HeadingPairs, TextLayerStatement,
    ::testing::ValuesIn(text_layer_cases({"en_gb_card_fx", "en_gb_vat_sides", "en_gb_credit_marked",
                                          "zh_cn_full_width_units", "zh_cn_full_width_sides"})),
    case_name);

// A reference line under one entry's amount line, above the closing or a page's carried-forward
// line, among wrapped entries ending at their amount line; an entry holding its amount above a
// page break, and below it an entry whose amount comes on its second line.
INSTANTIATE_TEST_SUITE_P(LinesUnderAmounts, TextLayerStatement,
                         ::testing::ValuesIn(text_layer_cases({"en_gb_reference_last_entry",
                                                               "en_gb_reference_page_end",
                                                               "en_gb_total_after_amount"})),
                         case_name);

// OCR confuses a few look-alike characters in running text (O and 0, I and T, a dropped space),
// so scanned descriptions may differ from the printed ones by this many edits. Dates, amounts,
// balances, types and pages must come out exactly.
constexpr std::size_t kOcrDescriptionEdits = 3;

class ScannedStatement : public ::testing::TestWithParam<Case> {};

TEST_P(ScannedStatement, ReadsEveryTransactionOfEveryPage) {
  const auto& [fixture, format] = GetParam();
  const auto expected = expected_rows(ground_truth(fixture));
  const auto rows = read_rows(fixture, format);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].description);
    EXPECT_EQ(rows[i].date, expected[i].date);
    EXPECT_EQ(rows[i].amount, expected[i].amount);
    EXPECT_EQ(rows[i].balance, expected[i].balance);
    EXPECT_EQ(rows[i].type, expected[i].type);
    EXPECT_EQ(rows[i].page, expected[i].page);
    EXPECT_LE(corvelle::testing::edit_distance(rows[i].description, expected[i].description),
              kOcrDescriptionEdits)
        << rows[i].description;
  }
}

std::vector<Case> scanned_cases() {
  std::vector<Case> cases;
  // The checking statement's second page is turned by a small angle; the credit union's column
  // headings carry a currency sign in brackets ("Amount($)") and come again on its second page.
  for (const char* fixture : {"en_us_checking_scanned", "en_us_credit_union_scanned"}) {
    for (const char* format : {"json", "csv"}) {
      cases.push_back({fixture, format});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScannedStatement, ::testing::ValuesIn(scanned_cases()),
                         case_name);

}  // namespace
}  // namespace corvelle
