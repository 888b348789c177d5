#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/detector.hpp"
#include "corvelle/parser/generic_columns.hpp"
#include "corvelle/parser/generic_header.hpp"
#include "corvelle/parser/hooks.hpp"
#include "corvelle/parsers/amex.hpp"
#include "scoped_environment.hpp"
#include "text_layouts.hpp"

namespace corvelle::parser {
namespace {

using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;

const std::filesystem::path kStatements =
    std::filesystem::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/statements";

class StatementHeaders : public ::testing::Test {
 protected:
  // Built before each test body runs, so every read of a fixture in this suite goes through the
  // PDFium library at kRealPdfium.
  ScopedEnv env_{"PDFIUM_LIB_PATH", kRealPdfium.string()};
};

TEST_F(StatementHeaders, CheckingHeaderIsFoundBelowItsSectionHeadingOnBothPages) {
  const auto pages = corvelle::testing::read_text_layouts(kStatements / "en_us_checking.pdf");
  ASSERT_EQ(pages.size(), 2u);
  const ParserConfig config = ParserConfig::from_locale(locale::registry::get_locale("en_US"));
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page_index);
    const auto header = generic::locate_header_after(page, 0, nullptr, config);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->line.text(), "Date Description Withdrawals Deposits Balance");
    EXPECT_THAT(header->columns, Contains(Pair("DESCRIPTION", ColumnType::Description)));
    EXPECT_THAT(header->columns, Contains(Pair("BALANCE", ColumnType::Balance)));
    // Guards the next line's index, because a header on the page's last line would leave nothing
    // below it.
    ASSERT_LT(header->line_index + 1, page.lines.size());
    EXPECT_EQ(page.lines[header->line_index + 1].chunks.front().kind, layout::ChunkKind::Date);

    const auto columns = generic::derive_columns(*header, page, nullptr, config);
    std::vector<ColumnType> types;
    for (const auto& column : columns) {
      types.push_back(column.column_type);
    }
    EXPECT_THAT(types, ElementsAre(ColumnType::Date, ColumnType::Description, ColumnType::Debit,
                                   ColumnType::Credit, ColumnType::Balance));
    // Columns must come left to right without overlap: each one ends at or before the point where
    // the next one starts.
    for (std::size_t i = 1; i < columns.size(); ++i) {
      EXPECT_LE(columns[i - 1].x_end, columns[i].x_start);
    }
  }
}

// The lower of the two header lines names a date, a description and an amount by itself, so it
// is taken as a single-line header before any merge is tried.
TEST_F(StatementHeaders, CardHeaderLowerLineIsCompleteOnItsOwn) {
  const auto pages = corvelle::testing::read_text_layouts(kStatements / "en_us_credit_card.pdf");
  ASSERT_FALSE(pages.empty());
  const ParserConfig config = ParserConfig::from_locale(locale::registry::get_locale("en_US"));
  const auto header = generic::locate_header_after(pages[0], 0, nullptr, config);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->lines.size(), 1u);
  EXPECT_THAT(header->columns, Contains(Pair("DESCRIPTION", ColumnType::Description)));
  EXPECT_THAT(header->columns, Contains(Pair("AMOUNT", ColumnType::Amount)));
  ASSERT_GT(header->line_index, 0u);
  // "Sale Post" stays above the header as its own line and is not merged into it, although it
  // belongs to the same printed heading.
  EXPECT_EQ(pages[0].lines[header->line_index - 1].text(), "Sale Post");
  ASSERT_LT(header->line_index + 1, pages[0].lines.size());
  EXPECT_EQ(pages[0].lines[header->line_index + 1].chunks.front().kind, layout::ChunkKind::Date);
}

// The text layer spaces letters inside the headings ("Paym ent", "De t ails"): no letter repair
// turns "Paym ent" into a Debit heading over the payment type codes, and the "type and" run joins
// the details in one Description column that holds the descriptions printed under "Paym ent".
TEST_F(StatementHeaders, SpacedHeadingsGiveOneDescriptionColumn) {
  const auto pages =
      corvelle::testing::read_text_layouts(kStatements / "en_gb_spaced_headings.pdf");
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_FALSE(pages[0].from_ocr);
  const ParserConfig config = ParserConfig::from_locale(locale::registry::get_locale("en_GB"));
  const auto header = generic::locate_header_after(pages[0], 0, nullptr, config);
  ASSERT_TRUE(header);
  EXPECT_THAT(header->line.text(), ::testing::HasSubstr("Paym ent"));
  EXPECT_THAT(header->columns, Contains(Pair("DE T AILS", ColumnType::Description)));
  // Column keys are the upper-cased heading text, so this checks that the spaced "Paym ent"
  // heading got no column at all.
  EXPECT_THAT(header->columns, ::testing::Not(Contains(Pair("PAYM ENT", ::testing::_))));

  const auto columns = generic::derive_columns(*header, pages[0], nullptr, config);
  std::vector<ColumnType> types;
  for (const auto& column : columns) {
    types.push_back(column.column_type);
  }
  ASSERT_THAT(types, ElementsAre(ColumnType::Date, ColumnType::Description, ColumnType::Debit,
                                 ColumnType::Credit, ColumnType::Balance));
  // Every description starts where "Paym ent" does and lies wholly in the Description column.
  const auto spaced = std::find_if(header->line.chunks.begin(), header->line.chunks.end(),
                                   [](const auto& chunk) { return chunk.text == "Paym ent"; });
  ASSERT_NE(spaced, header->line.chunks.end());
  std::size_t descriptions = 0;
  for (std::size_t i = header->line_index + 1; i < pages[0].lines.size(); ++i) {
    for (const auto& chunk : pages[0].lines[i].chunks) {
      // Chunks whose left edge lies within 1 point of the left edge of "Paym ent" are taken to be
      // the descriptions printed under that heading.
      if (std::abs(chunk.bbox.x0 - spaced->bbox.x0) < 1.0f) {
        SCOPED_TRACE(chunk.text);
        EXPECT_GE(chunk.bbox.x0, columns[1].x_start);
        EXPECT_LE(chunk.bbox.x1, columns[1].x_end);
        ++descriptions;
      }
    }
  }
  // Requiring at least ten matches keeps the bounds checks above from passing when nothing is
  // found.
  EXPECT_GE(descriptions, 10u);
}

TEST_F(StatementHeaders, AmexStatementIsDetectedAndItsHeaderFound) {
  const auto pages = corvelle::testing::read_text_layouts(kStatements / "amex_card.pdf");
  ASSERT_EQ(pages.size(), 2u);
  hooks::HooksRegistry registry;
  registry.register_hooks(std::make_unique<parsers::amex::AmexHooks>());
  // Returns the id of the registered fingerprint that matches these pages, or nothing; the next
  // line compares it before it is dereferenced.
  const auto id = detector::detect(registry.fingerprints(), pages);
  ASSERT_EQ(id, "amex_credit");
  const hooks::BankHooks* amex = registry.get(*id);
  ASSERT_NE(amex, nullptr);
  const ParserConfig config = *amex->config();

  // With the Amex hooks, page 0 yields no header, so the table is found only on page 1.
  EXPECT_FALSE(generic::locate_header_after(pages[0], 0, amex, config));
  const auto header = generic::locate_header_after(pages[1], 0, amex, config);
  ASSERT_TRUE(header);
  // The header found through the hooks is the single line "Amount", and the line below it starts
  // with a date.
  EXPECT_EQ(header->line.text(), "Amount");
  ASSERT_LT(header->line_index + 1, pages[1].lines.size());
  EXPECT_EQ(pages[1].lines[header->line_index + 1].chunks.front().kind, layout::ChunkKind::Date);
}

}  // namespace
}  // namespace corvelle::parser
