/*
 * Unit tests for generic column derivation, which either returns the header's columns unchanged,
 * infers missing columns from the data lines below the header, or rejects the table by returning
 * an empty list. table_of lays a header line at index 0 over the given data lines and builds the
 * matching HeaderInfo. ColumnHooks acts as a bank hook set with a fixed derive_columns answer, so
 * the tests can show that a supplied or empty answer overrides the generic path while nullopt
 * falls through to it. Debug messages under the generic target are checked alongside the results.
 */
#include <gtest/gtest.h>

#include "corvelle/core/log.hpp"
#include "corvelle/parser/generic_columns.hpp"
#include "layout_builders.hpp"

namespace corvelle::parser::generic {
namespace {

using table::ColumnDef;
using table::HeaderInfo;
using testing::Cell;
using testing::page_of;

// Debug messages are read only under this target.
constexpr std::string_view kTarget = "corvelle::parser::generic";

// A hook set whose only answer that matters is its column list.
class ColumnHooks : public hooks::BankHooks {
 public:
  // This is the answer derive_columns gives. nullopt defers to the generic logic, an empty vector
  // rejects the table, and anything else is used as the columns.
  explicit ColumnHooks(std::optional<std::vector<ColumnDef>> columns)
      : columns_(std::move(columns)) {}

  // The remaining overrides return fixed or empty answers; only derive_columns affects these
  // tests.
  std::string_view bank_id() const override { return "test"; }
  std::string_view bank_name() const override { return "Test Bank"; }
  detector::BankFingerprint fingerprint() const override { return {}; }
  std::optional<ParserConfig> config() const override { return std::nullopt; }
  std::optional<HeaderInfo> locate_header(const layout::PageLayout&, std::size_t) const override {
    return std::nullopt;
  }
  std::optional<std::vector<ColumnDef>> derive_columns(const HeaderInfo&,
                                                       const layout::PageLayout&) const override {
    return columns_;
  }
  std::optional<bool> is_table_end(const layout::VisualLine&,
                                   const table::ParseContext&) const override {
    return std::nullopt;
  }
  bool use_fallback_header_detection() const override { return true; }

 private:
  std::optional<std::vector<ColumnDef>> columns_;
};

// Only the locale is set, and every other setting keeps its default. Every test here passes en_US.
ParserConfig config_for(std::string locale_code) {
  ParserConfig config;
  config.locale_code = std::move(locale_code);
  return config;
}

// A page whose first line is the header of `typed` cells, followed by `data` lines.
struct Table {
  layout::PageLayout page;
  HeaderInfo header;
};

Table table_of(const std::vector<std::pair<Cell, ColumnType>>& typed,
               const std::vector<std::vector<Cell>>& data, float page_width = 612.0f) {
  // This starts as one empty row, which the loop fills with the header cells.
  std::vector<std::vector<Cell>> rows = {{}};
  std::vector<std::pair<std::string, ColumnType>> columns;
  for (const auto& [cell, type] : typed) {
    rows[0].push_back(cell);
    columns.emplace_back(cell.text, type);
  }
  rows.insert(rows.end(), data.begin(), data.end());
  auto page = page_of(rows, page_width);
  auto header = HeaderInfo::create(0, page.lines[0], std::move(columns));
  return {std::move(page), std::move(header)};
}

std::vector<ColumnType> types_of(const std::vector<ColumnDef>& columns) {
  std::vector<ColumnType> types;
  for (const auto& c : columns) {
    types.push_back(c.column_type);
  }
  return types;
}

// Two transaction lines with a date at 30-80, a description starting at 100 and an amount at
// 500-540. Each kind of value sits in the same x range on both lines.
const std::vector<std::vector<Cell>> kDataLines = {
    {{"01/15", 30, 80}, {"COFFEE", 100, 160}, {"4.50", 500, 540}},
    {{"01/16", 30, 80}, {"RENT", 100, 140}, {"1,200.00", 500, 540}},
};

// Two generic Date headings with a Balance but no Description are rejected from the raw header
// alone, with exactly this one debug message.
TEST(DeriveColumns, SummaryTablesAreRejected) {
  log::Capture capture;
  const auto summary = table_of({{{"OPENED", 40, 80}, ColumnType::Date},
                                 {{"CLOSED", 140, 180}, ColumnType::Date},
                                 {{"BALANCE", 400, 450}, ColumnType::Balance}},
                                kDataLines);
  EXPECT_TRUE(derive_columns(summary.header, summary.page, nullptr, config_for("en_US")).empty());
  EXPECT_EQ(
      capture.messages(log::Level::Debug, kTarget),
      std::vector<std::string>{
          "Rejecting table - raw header has 2 Date columns but no Description (summary table)"});
}

// Date, Description and Amount together count as complete. The header is returned as derived, with
// no inference and nothing logged.
TEST(DeriveColumns, ACompleteHeaderIsTakenAsDerived) {
  log::Capture capture;
  const auto table = table_of({{{"DATE", 40, 70}, ColumnType::Date},
                               {{"DESCRIPTION", 100, 180}, ColumnType::Description},
                               {{"AMOUNT", 400, 440}, ColumnType::Amount}},
                              kDataLines);
  EXPECT_EQ(
      types_of(derive_columns(table.header, table.page, nullptr, config_for("en_US"))),
      (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description, ColumnType::Amount}));
  EXPECT_TRUE(capture.messages(log::Level::Debug, kTarget).empty());
}

// Descriptions printed in the last column run on far past their heading: that column reaches the
// page's right edge, wherever the page ends.
TEST(DeriveColumns, ALastDescriptionColumnReachesTheRightEdgeOfThePage) {
  // For both widths the expected x_end is the width minus 5, far past the 520 where the long
  // description text ends.
  for (const float width : {612.0f, 842.0f}) {
    SCOPED_TRACE(width);
    const auto table = table_of({{{"DATE", 40, 62}, ColumnType::Date},
                                 {{"CREDITS", 120, 155}, ColumnType::Credit},
                                 {{"DEBITS", 190, 222}, ColumnType::Debit},
                                 {{"BALANCE", 240, 280}, ColumnType::Balance},
                                 {{"DESCRIPTION", 290, 342}, ColumnType::Description}},
                                {{{"01/15", 40, 62},
                                  {"12.00", 190, 222},
                                  {"88.00", 240, 280},
                                  {"POS DB GRANARY HALL 0415 LINDEN OH 000000000123", 290, 520}}},
                                width);
    const auto columns = derive_columns(table.header, table.page, nullptr, config_for("en_US"));
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns.back().column_type, ColumnType::Description);
    EXPECT_FLOAT_EQ(columns.back().x_end, width - 5);
  }
}

// TransactionDate counts as a date (date=true), and the TransactionDate and PostDate pair is not
// rejected as two generic dates. Inference returns three columns, the second a Description, with
// no PostDate column left.
TEST(DeriveColumns, SpecificDateTypesWithoutDescriptionGoToInference) {
  log::Capture capture;
  const auto table = table_of({{{"TRANS", 20, 50}, ColumnType::TransactionDate},
                               {{"POSTED", 100, 140}, ColumnType::PostDate},
                               {{"AMOUNT", 500, 540}, ColumnType::Amount}},
                              kDataLines);
  const auto columns = derive_columns(table.header, table.page, nullptr, config_for("en_US"));
  EXPECT_EQ(types_of(columns),
            (std::vector<ColumnType>{ColumnType::TransactionDate, ColumnType::Description,
                                     ColumnType::Amount}));
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget),
            std::vector<std::string>{
                "Header incomplete (date=true, desc=false, amount=true), using data-driven "
                "inference"});
}

// Only Amount is named, so Date and Description come from the data. The date column starts at 5.
// The description starts at 90, between the date text ending at 80 and the description text at
// 100. The amount runs from 490 to 607, which is the 612 page width minus 5.
TEST(DeriveColumns, AnAmountOnlyHeaderIsCompletedFromTheData) {
  log::Capture capture;
  const auto table = table_of({{{"AMOUNT", 500, 540}, ColumnType::Amount}}, kDataLines);
  const auto columns = derive_columns(table.header, table.page, nullptr, config_for("en_US"));
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(types_of(columns), (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description,
                                                        ColumnType::Amount}));
  EXPECT_FLOAT_EQ(columns[0].x_start, 5);
  EXPECT_FLOAT_EQ(columns[1].x_start, 90);
  EXPECT_FLOAT_EQ(columns[2].x_start, 490);
  EXPECT_FLOAT_EQ(columns[2].x_end, 607);
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget),
            std::vector<std::string>{
                "Header incomplete (date=false, desc=false, amount=true), using data-driven "
                "inference"});
}

TEST(DeriveColumns, TheSampleStopsThirtyLinesBelowTheHeader) {
  // Amounts only from the 31st line on: no amount cluster, so no amount column is inferred.
  std::vector<std::vector<Cell>> data(30, {{"TEXT", 30, 80}});
  data.push_back({{"01/15", 30, 80}, {"4.50", 500, 540}});
  const auto table = table_of({{{"DESCRIPTION", 100, 180}, ColumnType::Description}}, data);
  // No Date or Amount is found, so only the header's Description comes back. A lone Description is
  // not rejected.
  EXPECT_EQ(types_of(derive_columns(table.header, table.page, nullptr, config_for("en_US"))),
            std::vector<ColumnType>{ColumnType::Description});

  data.erase(data.begin());
  const auto closer = table_of({{{"DESCRIPTION", 100, 180}, ColumnType::Description}}, data);
  EXPECT_EQ(
      types_of(derive_columns(closer.header, closer.page, nullptr, config_for("en_US"))),
      (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description, ColumnType::Amount}));
}

// With no data lines to sample, the incomplete Date and Amount header is returned unchanged rather
// than rejected.
TEST(DeriveColumns, AHeaderOnTheLastLineIsUsedAsDerived) {
  const auto table = table_of(
      {{{"DATE", 40, 70}, ColumnType::Date}, {{"AMOUNT", 400, 440}, ColumnType::Amount}}, {});
  EXPECT_EQ(types_of(derive_columns(table.header, table.page, nullptr, config_for("en_US"))),
            (std::vector<ColumnType>{ColumnType::Date, ColumnType::Amount}));
}

// An index past the last line leaves nothing to sample, so the result matches a header with no
// data lines.
TEST(DeriveColumns, AHeaderIndexBeyondThePageGivesAnEmptySample) {
  auto table =
      table_of({{{"DATE", 40, 70}, ColumnType::Date}, {{"AMOUNT", 400, 440}, ColumnType::Amount}},
               kDataLines);
  table.header.line_index = 40;  // as a bank hook set might report it
  EXPECT_EQ(types_of(derive_columns(table.header, table.page, nullptr, config_for("en_US"))),
            (std::vector<ColumnType>{ColumnType::Date, ColumnType::Amount}));
}

// Date plus Balance has neither Description nor Amount, so the table is rejected. Only the last
// debug message is checked here.
TEST(DeriveColumns, NoDescriptionAndOnlyABalanceIsRejected) {
  log::Capture capture;
  const auto table = table_of(
      {{{"DATE", 40, 70}, ColumnType::Date}, {{"BALANCE", 400, 440}, ColumnType::Balance}}, {});
  EXPECT_TRUE(derive_columns(table.header, table.page, nullptr, config_for("en_US")).empty());
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget).back(),
            "Rejecting table - no Description and no Amount column (likely summary table)");
}

TEST(DeriveColumns, TheBankHookSetDecidesFirst) {
  const auto table = table_of(
      {{{"DATE", 40, 70}, ColumnType::Date}, {{"DESCRIPTION", 100, 180}, ColumnType::Description}},
      kDataLines);
  const auto config = config_for("en_US");

  const std::vector<ColumnDef> own = {ColumnDef::create(0, 20, 10, ColumnType::ValueDate),
                                      ColumnDef::create(20, 300, 150, ColumnType::Description),
                                      ColumnDef::create(300, 600, 450, ColumnType::Amount)};
  // Columns supplied by the hook set come back unchanged, including the ValueDate type and
  // positions unlike the header's.
  const ColumnHooks supplies(own);
  EXPECT_EQ(derive_columns(table.header, table.page, &supplies, config), own);

  log::Capture capture;
  // An empty answer from the hook set rejects the table outright, and nothing at all is logged.
  const ColumnHooks rejects(std::vector<ColumnDef>{});
  EXPECT_TRUE(derive_columns(table.header, table.page, &rejects, config).empty());
  EXPECT_TRUE(capture.records().empty());

  // nullopt falls through to the generic path, which here returns the header's Date and
  // Description columns.
  const ColumnHooks defers(std::nullopt);
  EXPECT_EQ(types_of(derive_columns(table.header, table.page, &defers, config)),
            (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description}));
}

// Hook-supplied columns are still checked. Two generic Date columns with no Description reject
// them, and the message lacks the raw-header wording of the header-based check.
TEST(DeriveColumns, HookColumnsWithTwoGenericDatesAndNoDescriptionAreRejected) {
  log::Capture capture;
  const auto table = table_of({{{"AMOUNT", 400, 440}, ColumnType::Amount}}, kDataLines);
  const ColumnHooks hooks(
      std::vector<ColumnDef>{ColumnDef::create(0, 50, 25, ColumnType::Date),
                             ColumnDef::create(50, 100, 75, ColumnType::Date),
                             ColumnDef::create(100, 200, 150, ColumnType::Amount)});
  EXPECT_TRUE(derive_columns(table.header, table.page, &hooks, config_for("en_US")).empty());
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget),
            std::vector<std::string>{
                "Rejecting table - 2 Date columns but no Description (likely summary table)"});
}

}  // namespace
}  // namespace corvelle::parser::generic
