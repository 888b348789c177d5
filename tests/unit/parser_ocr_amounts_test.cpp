/*
 * Tests the OCR amount guard end to end. read_ocr_amount takes an amount's text and a locale's
 * number format, and returns a GapReading with the text to parse: Mended puts the decimal
 * separator back, while Plain and Unreadable return the text unchanged. mend_amount_cells applies
 * this to each amount cell of a row. It rewrites mended cells, drops an unreadable balance, and
 * returns false when a debit, credit or amount cannot be read. It logs one warning under kTarget
 * for each change. The last test runs the table row loop on the same lines twice, and only the
 * page flagged from_ocr passes through the guard.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/generic_rows.hpp"
#include "corvelle/parser/ocr_amounts.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::ocr_amounts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Log target whose Warn messages each test collects, so warnings from other modules never count
// against the expected lists.
constexpr std::string_view kTarget = "corvelle::parser::ocr_amounts";

// Builds the number format a real parse would use for the locale, so each case is read with that
// locale's decimal and grouping separators.
locale::NumberFormat format_of(const char* code) {
  return ParserConfig::from_locale(locale::registry::get_locale(code)).number_format;
}

// One expected reading; read_as equals text for every Plain and Unreadable case, because only a
// mended reading rewrites the amount.
struct Case {
  const char* locale;
  const char* text;
  GapReading reading;
  const char* read_as;  // the text to parse
};

// Mended: the last gap before two digits is the lost decimal separator. Plain: no gap, or gaps
// that only group thousands. Unreadable: digits apart that no reading makes safe.
TEST(ReadOcrAmount, ReadsEachGapAsTheAmountsShapeAllows) {
  // For example, "1,234 56" in en_US has a comma grouping thousands, then one gap before exactly
  // two digits. The gap becomes the decimal point, giving "1,234.56". The same shape in de_DE gets
  // a comma instead, because that locale's decimal separator is the comma.
  const std::vector<Case> cases = {
      {"en_US", "763 01", GapReading::Mended, "763.01"},
      {"en_US", "763  01", GapReading::Mended, "763.01"},
      {"en_US", "1,234 56", GapReading::Mended, "1,234.56"},
      {"en_US", "1 234 56", GapReading::Mended, "1 234.56"},
      {"en_US", "(763 01)", GapReading::Mended, "(763.01)"},
      {"en_US", "-$763 01", GapReading::Mended, "-$763.01"},
      {"en_US", "763 01 CR", GapReading::Mended, "763.01 CR"},
      {"en_US", "763 01-", GapReading::Mended, "763.01-"},
      {"de_DE", "1.234 56", GapReading::Mended, "1.234,56"},
      {"de_DE", "-54 23", GapReading::Mended, "-54,23"},
      {"fr_FR", "1 234 56 €", GapReading::Mended, "1 234,56 €"},
      {"fr_FR", "763 01", GapReading::Mended, "763,01"},
      // the decimal separator read as another mark
      {"en_US", "(1,187,42)", GapReading::Mended, "(1,187.42)"},
      {"en_US", "$0:00", GapReading::Mended, "$0.00"},
      {"en_US", "12,50", GapReading::Mended, "12.50"},
      {"de_DE", "1.187.42", GapReading::Mended, "1.187,42"},
      {"fr_FR", "1 235.00 €", GapReading::Mended, "1 235,00 €"},

      {"en_US", "763.01", GapReading::Plain, "763.01"},
      {"en_US", "1,234.56", GapReading::Plain, "1,234.56"},
      {"en_US", "$ 763.01", GapReading::Plain, "$ 763.01"},  // no digit before the gap
      {"en_US", "763.01 CR", GapReading::Plain, "763.01 CR"},
      {"en_US", "1 234.56", GapReading::Plain, "1 234.56"},  // a lost thousands comma
      {"en_US", "763.0 1", GapReading::Plain, "763.0 1"},    // among the decimals
      {"en_US", "96", GapReading::Plain, "96"},
      {"en_US", "763 012", GapReading::Plain, "763 012"},  // a group of three: thousands
      {"fr_FR", "1 234,56 €", GapReading::Plain, "1 234,56 €"},
      {"fr_FR", "12 345 678,90", GapReading::Plain, "12 345 678,90"},
      {"fr_FR", "1 235 €", GapReading::Plain, "1 235 €"},
      {"de_DE", "1.234,56", GapReading::Plain, "1.234,56"},
      {"en_US", "763 .01", GapReading::Plain, "763 .01"},
      {"en_US", "4.218.37", GapReading::Plain, "4.218.37"},  // the parser refuses two points
      {"en_US", "12.5", GapReading::Plain, "12.5"},

      {"en_US", "763 0", GapReading::Unreadable, "763 0"},    // a lost digit too
      {"en_US", "7 6301", GapReading::Unreadable, "7 6301"},  // no group of three after it
      {"en_US", "1 23.45", GapReading::Unreadable, "1 23.45"},
      {"en_US", "763.0 12", GapReading::Unreadable, "763.0 12"},  // three decimals
      {"en_US", "1.234 56", GapReading::Unreadable, "1.234 56"},  // a decimal point already
      {"en_US", "12 34 56", GapReading::Unreadable, "12 34 56"},
      {"en_US", "12:5", GapReading::Unreadable, "12:5"},
      {"en_US", "9600", GapReading::Unreadable, "9600"},  // no trace of the separator
      {"en_US", "CHECK 1047", GapReading::Unreadable, "CHECK 1047"},
      {"fr_FR", "261240 €", GapReading::Unreadable, "261240 €"},
      {"en_US", "763 01,5", GapReading::Unreadable, "763 01,5"},  // a separator follows
      {"de_DE", "1 234 5,67", GapReading::Unreadable, "1 234 5,67"},
      {"fr_FR", "1 23 456,78", GapReading::Unreadable, "1 23 456,78"},
      // a mark the parser drops would join the digits around it
      {"de_DE", "4.406，74", GapReading::Unreadable, "4.406，74"},
      {"en_US", "763·01", GapReading::Unreadable, "763·01"},
      {"en_US", "1,234。56", GapReading::Unreadable, "1,234。56"},
  };
  // Each case gets its locale's format afresh, and the trace names the locale and text, so a
  // failure points at the one input that broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
    const AmountReading reading = read_ocr_amount(c.text, format_of(c.locale));
    EXPECT_EQ(reading.reading, c.reading);
    EXPECT_EQ(reading.text, c.read_as);
  }
}

// Every row is put on page 1; the warnings below name page 2, so the stored page is shown one
// higher.
table::RawRow row_of(std::map<locale::ColumnType, std::string> cells) {
  table::RawRow row;
  row.cells = std::move(cells);
  row.page = 1;
  return row;
}

// Date and Description hold gap-and-digits text too ("01 02", "CHECK 1047 12"), yet only the Debit
// and Balance cells change, so the guard touches amount columns alone. There is one warning for
// each rewritten cell.
TEST(MendAmountCells, RewritesEveryAmountCellAndWarnsOfEach) {
  using locale::ColumnType;
  table::RawRow row = row_of({{ColumnType::Date, "01 02"},
                              {ColumnType::Description, "CHECK 1047 12"},
                              {ColumnType::Debit, "763 01"},
                              {ColumnType::Balance, "4,218 37"}});
  // Collects the log output emitted while it is alive, which is the whole test body here.
  log::Capture capture;
  // True means the row is kept after mending.
  EXPECT_TRUE(mend_amount_cells(row, format_of("en_US")));
  EXPECT_EQ(row.cells.at(ColumnType::Date), "01 02");
  EXPECT_EQ(row.cells.at(ColumnType::Description), "CHECK 1047 12");
  EXPECT_EQ(row.cells.at(ColumnType::Debit), "763.01");
  EXPECT_EQ(row.cells.at(ColumnType::Balance), "4,218.37");
  EXPECT_THAT(capture.messages(log::Level::Warn, kTarget),
              ElementsAre("Amount '763 01' on page 2 read as '763.01': its decimal separator was "
                          "misread",
                          "Amount '4,218 37' on page 2 read as '4,218.37': its decimal separator "
                          "was misread"));
}

TEST(MendAmountCells, RefusesARowWithAnUnreadableAmount) {
  using locale::ColumnType;
  // A lone digit after the last gap matches neither thousands grouping nor two decimals, so the
  // whole row is refused.
  table::RawRow row = row_of({{ColumnType::Credit, "2 846 1"}});
  log::Capture capture;
  EXPECT_FALSE(mend_amount_cells(row, format_of("en_US")));
  EXPECT_THAT(capture.messages(log::Level::Warn, kTarget),
              ElementsAre("Row on page 2 left out: amount '2 846 1' has digits apart that cannot "
                          "be read"));
}

// The balance is optional: a row whose balance alone cannot be read keeps its transaction without
// it; an unreadable amount, debit or credit still leaves the row out, whatever its balance.
TEST(MendAmountCells, TakesAnUnreadableBalanceOutOfTheRow) {
  using locale::ColumnType;
  // The third case has an unreadable balance as well, yet it gets only the row warning, and its
  // cells come back untouched. Once an amount fails, the balance is neither warned about nor
  // removed.
  const struct {
    const char* name;
    std::map<ColumnType, std::string> cells;
    bool kept;
    std::map<ColumnType, std::string> after;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a readable debit",
       {{ColumnType::Debit, "763.01"}, {ColumnType::Balance, "2 846 1"}},
       true,
       {{ColumnType::Debit, "763.01"}},
       {"Balance '2 846 1' on page 2 left out: it has digits apart that cannot be read"}},
      {"a mended amount",
       {{ColumnType::Amount, "763 01"}, {ColumnType::Balance, "9600"}},
       true,
       {{ColumnType::Amount, "763.01"}},
       {"Amount '763 01' on page 2 read as '763.01': its decimal separator was misread",
        "Balance '9600' on page 2 left out: it has digits apart that cannot be read"}},
      {"an unreadable credit",
       {{ColumnType::Credit, "2 846 1"}, {ColumnType::Balance, "9600"}},
       false,
       {{ColumnType::Credit, "2 846 1"}, {ColumnType::Balance, "9600"}},
       {"Row on page 2 left out: amount '2 846 1' has digits apart that cannot be read"}},
  };
  // A fresh row and a fresh capture for each case keep one case's warnings and edits out of the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table::RawRow row = row_of(c.cells);
    log::Capture capture;
    EXPECT_EQ(mend_amount_cells(row, format_of("en_US")), c.kept);
    // Compares the whole map, so a dropped balance shows up as a missing key rather than an
    // emptied cell.
    EXPECT_EQ(row.cells, c.after);
    EXPECT_EQ(capture.messages(log::Level::Warn, kTarget), c.warnings);
  }
}

// The row loop reads the amounts of OCR pages through the guard: a gap becomes the separator, an
// unreadable row is left out and the table goes on; text-layer pages are read as before.
TEST(MendAmountCells, GuardsTheRowsOfOcrPagesOnly) {
  using testing::Cell;
  // Three cells whose x ranges fall inside the date, description and amount columns defined below.
  const auto line = [](float y, std::string date, std::string amount) {
    return testing::line_at(y, std::vector<Cell>{{std::move(date), 10, 40},
                                                 {"POS PURCHASE", 90, 200},
                                                 {std::move(amount), 340, 390}});
  };
  // Four lines covering one plain amount, one mended amount ("763 01"), one unreadable amount
  // ("763 0") and another plain amount; the from_ocr flag is the only difference between the two
  // pages.
  const auto page_with = [&](bool from_ocr) {
    layout::PageLayout page =
        testing::page_of({line(100, "01/15", "4.50"), line(120, "01/16", "763 01"),
                          line(140, "01/17", "763 0"), line(160, "01/18", "12.00")});
    page.from_ocr = from_ocr;
    return page;
  };
  // Each parse gets its own column vector, so the two runs share nothing.
  const auto columns = [] {
    return std::vector<table::ColumnDef>{
        table::ColumnDef::create(0, 80, 40, locale::ColumnType::Date),
        table::ColumnDef::create(80, 300, 190, locale::ColumnType::Description),
        table::ColumnDef::create(300, 400, 350, locale::ColumnType::Amount)};
  };
  // at() would throw for a row without an Amount cell, so this also checks that every kept row has
  // one.
  const auto amounts = [](const generic::TableRows& result) {
    std::vector<std::string> out;
    for (const auto& row : result.rows) {
      out.push_back(row.cells.at(locale::ColumnType::Amount));
    }
    return out;
  };

  auto ocr_columns = columns();
  log::Capture ocr_capture;
  // The OCR page loses the "763 0" row but keeps the rows after it. There are two warnings: one
  // for the mended amount and one for the left-out row.
  const auto ocr = generic::parse_table_rows_with_end(page_with(true), 0, ocr_columns, nullptr,
                                                      ParserConfig{}, nullptr);
  EXPECT_THAT(amounts(ocr), ElementsAre("4.50", "763.01", "12.00"));
  EXPECT_THAT(ocr_capture.messages(log::Level::Warn, kTarget), SizeIs(2));

  auto text_columns = columns();
  log::Capture text_capture;
  // The text-layer page keeps all four rows with their text unchanged and logs nothing under
  // kTarget.
  const auto text = generic::parse_table_rows_with_end(page_with(false), 0, text_columns, nullptr,
                                                       ParserConfig{}, nullptr);
  EXPECT_THAT(amounts(text), ElementsAre("4.50", "763 01", "763 0", "12.00"));
  EXPECT_THAT(text_capture.messages(log::Level::Warn, kTarget), IsEmpty());
}

}  // namespace
}  // namespace corvelle::parser::ocr_amounts
