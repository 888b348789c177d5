/*
 * Runs `GenericParser` end to end on small synthetic pages and checks the statement data and log
 * messages it produces. The tests cover hook registration, the empty statement, period and year
 * extraction, and tables that run over page breaks, end, or start again. They also cover rows with
 * non-finite coordinates, amount headings that carry units or debit/credit markers, and account
 * sections supplied by a custom bank hook. Pages come either from `PageWriter`, which stacks text
 * lines, a fixed three-column header and rows at 14 point spacing, or from hand-placed cells at
 * the same y positions. Results are reduced to `AccountSummary` values or "description amount
 * type" strings so that gmock matchers can compare them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/generic.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::generic {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::page_of_texts;

// Log target of the generic parser, used to filter captured info, debug and warning messages.
constexpr std::string_view kTarget = "corvelle::parser::generic";

// The statement year the parser reported for `pages`.
std::string logged_year(const std::vector<layout::PageLayout>& pages) {
  const GenericParser parser;
  log::Capture capture;
  parser.parse(pages);
  const auto lines = capture.messages(log::Level::Info, kTarget);
  // The year is expected to be reported exactly once per parse.
  EXPECT_EQ(lines.size(), 1u);
  // Returns an empty string when nothing was logged, so the caller's comparison fails instead of
  // reading the front of an empty vector.
  return lines.empty() ? std::string() : lines.front();
}

// The capture is created before the parser, because registration is logged while the parser is
// constructed. Only one built-in bank hook is expected.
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
  // The currency is an empty string rather than an optional, so "no currency" is "".
  EXPECT_EQ(data.metadata.currency, "");
  EXPECT_THAT(data.accounts, IsEmpty());
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Statement year extracted: None"));
  // With no pages, the detector logs nothing at debug level.
  EXPECT_THAT(capture.messages(log::Level::Debug, "corvelle::parser::detector"), IsEmpty());
}

TEST(GenericParser, PeriodIsTheTwoDatesAroundASeparatorOnOneLine) {
  const std::string long_text(50, 'x');
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> start;
    std::optional<std::string> end;
  };
  // Accepted separators are "through" in either case, "to", and "-" inside parentheses. A
  // 50-character word before or after the dates does not hide them. A lone date, numbers that are
  // not dates, and "to" followed by only one date all leave both ends unset.
  const std::vector<Case> cases = {
      {{"Period 01/01/20 through 01/31/20"}, "01/01/20", "01/31/20"},
      {{"Period 01/01/20 Through 01/31/20"}, "01/01/20", "01/31/20"},
      {{"Statement", "From 03/01/21 through 03/31/21", "Summary"}, "03/01/21", "03/31/21"},
      {{long_text + " 01/01/20 through 01/31/20"}, "01/01/20", "01/31/20"},
      {{"01/01/20 through 01/31/20 " + long_text}, "01/01/20", "01/31/20"},
      {{"Statement Period: 01/01/2024 to 01/31/2024"}, "01/01/2024", "01/31/2024"},
      {{"Account 4471-0093-2285", "(01/01/2024 - 01/31/2024)"}, "01/01/2024", "01/31/2024"},
      {{"Period through 01/31/20"}, std::nullopt, std::nullopt},
      {{"1 through 2 and 3 through 4"}, std::nullopt, std::nullopt},
      {{"Transfer to savings 01/15/2024"}, std::nullopt, std::nullopt},
  };
  const GenericParser parser;
  for (const auto& c : cases) {
    // The last line is used as the trace label, since it is where the period or the distinguishing
    // text sits.
    SCOPED_TRACE(c.lines.back());
    const auto data = parser.parse(std::vector{page_of_texts(c.lines)});
    EXPECT_EQ(data.metadata.period_start, c.start);
    EXPECT_EQ(data.metadata.period_end, c.end);
    EXPECT_EQ(data.metadata.total_pages, 1u);
  }
}

TEST(GenericParser, StatementYearComesFromTheFirstTwoPages) {
  struct Case {
    std::vector<std::vector<std::string>> pages;
    std::string logged;
  };
  // Two-digit years count as 20xx ("99" gives 2099). Bare four-digit years outside the accepted
  // span (1999, 2100) or glued to letters (FY2024, 2024x) are ignored, and 2000 is accepted. A
  // full date beats a bare year even on a later line or page, and a slash date beats the dashed
  // "5-6-(07)" form. Only the first two pages are searched, so a year on page three gives None.
  const std::vector<Case> cases = {
      {{{"Statement date 01/15/99"}}, "Some(2099)"},
      {{{"Total 2099.00", "Opened 03/04/2021"}}, "Some(2021)"},
      {{{"2045 Harbor Road", "Statement date 01/15/2024"}}, "Some(2024)"},
      {{{"2045 Harbor Road"}, {"Printed 15 March 2023"}}, "Some(2023)"},
      {{{"Years 1999 2100 FY2024 2024x"}, {"nothing"}}, "None"},
      {{{"Since 2000"}}, "Some(2000)"},
      {{{"Page one"}, {"Printed 2015"}}, "Some(2015)"},
      {{{"Printed 2023"}, {"Printed 2050"}}, "Some(2023)"},
      {{{"Page one"}, {"Page two"}, {"Printed 2015"}}, "None"},
      {{{"Due 5-6-(07).", "Posted 01/02/21"}}, "Some(2021)"},
      {{{"Due 5-6-(07).", "Posted 2030"}}, "Some(2007)"},
      {{{"Due 1/2/3/45 and 1-2-345"}}, "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    std::vector<layout::PageLayout> pages;
    for (const auto& texts : c.pages) {
      // Each page's index is its position, starting at 0.
      pages.push_back(page_of_texts(texts, int_cast<std::uint32_t>(pages.size())));
    }
    EXPECT_EQ(logged_year(pages), "Statement year extracted: " + c.logged);
  }
}

// A bank whose account sections start at lines "Account <type> <number>".
class SectionHooks final : public hooks::BankHooks {
 public:
  // This id is what `metadata.bank_id` is expected to carry when a page shows "Sectioned Bank".
  std::string_view bank_id() const override { return "sectioned"; }
  std::string_view bank_name() const override { return "Sectioned Bank"; }
  // The test pages identify this bank by the text "SECTIONED BANK". The other two fingerprint
  // fields are left empty and zero.
  detector::BankFingerprint fingerprint() const override { return {{"SECTIONED BANK"}, {}, 0}; }
  std::optional<ParserConfig> config() const override { return std::nullopt; }
  // These three overrides return nothing, so the tests read headers, columns and table ends
  // through the parser's generic handling.
  std::optional<table::HeaderInfo> locate_header(const layout::PageLayout&,
                                                 std::size_t) const override {
    return std::nullopt;
  }
  std::optional<std::vector<table::ColumnDef>> derive_columns(
      const table::HeaderInfo&, const layout::PageLayout&) const override {
    return std::nullopt;
  }
  std::optional<bool> is_table_end(const layout::VisualLine&,
                                   const table::ParseContext&) const override {
    return std::nullopt;
  }
  std::optional<hooks::AccountSectionInfo> detect_account_section(
      const layout::VisualLine& line) const override {
    // Reading `chunks[1]` and `chunks[2]` relies on there being one chunk per word, which
    // `PageWriter::text` guarantees. The type and number keep their printed case, since only the
    // first word is compared in upper case.
    const auto words = line.words_uppercase();
    if (words.size() == 3 && words[0] == "ACCOUNT") {
      return hooks::AccountSectionInfo{line.chunks[2].text, line.chunks[1].text};
    }
    return std::nullopt;
  }
  bool use_fallback_header_detection() const override { return true; }
};

// The registry holds only `SectionHooks` and is moved into the parser.
GenericParser sectioned_parser() {
  hooks::HooksRegistry registry;
  registry.register_hooks(std::make_unique<SectionHooks>());
  return GenericParser(std::move(registry));
}

// Builds statement pages line by line: table headers, rows and plain text lines.
class PageWriter {
 public:
  // One cell per word, 40 points wide and 50 apart from x=40, so text lines start in the Date
  // column.
  PageWriter& text(const std::string& words) {
    std::vector<testing::Cell> cells;
    float x = 40.0f;
    for (const auto word : unicode::split_whitespace(words)) {
      cells.push_back({std::string(word), x, x + 40.0f});
      x += 50.0f;
    }
    return add(cells);
  }
  // The heading positions put Date at 40, Description at 130 and Amount at 520, and `row` places
  // its cells under these three.
  PageWriter& header() {
    return add(
        {{"Date", 40.0f, 62.0f}, {"Description", 130.0f, 185.0f}, {"Amount", 520.0f, 560.0f}});
  }
  PageWriter& row(const std::string& date, const std::string& description,
                  const std::string& amount) {
    return add({{date, 40.0f, 64.0f}, {description, 130.0f, 250.0f}, {amount, 530.0f, 560.0f}});
  }
  // Every table ends at this balance line. Leaving it out lets a table run on past the page break.
  PageWriter& end() { return text("Ending Balance 100.00"); }
  // Adds extra vertical space before the next line. The tests use it to set a later header apart
  // from the lines above it.
  PageWriter& gap(float points) {
    y_ += points;
    return *this;
  }
  // Stamps the page index onto every line and chunk, then clears the lines and returns y to the
  // top. One writer can therefore build several pages in a row, each starting at y=60.
  layout::PageLayout page(std::uint32_t index) {
    auto result = testing::page_of(std::move(lines_), index);
    for (auto& line : result.lines) {
      line.page = index;
      for (auto& chunk : line.chunks) {
        chunk.page = index;
      }
    }
    lines_.clear();
    y_ = kTop;
    return result;
  }

 private:
  // With these values the lines sit at y=60, 74, 88, 102 and so on, matching the hand-placed pages
  // further down.
  static constexpr float kTop = 60.0f;
  static constexpr float kSpacing = 14.0f;

  // Each added line moves y down by one spacing, whatever the line holds.
  PageWriter& add(const std::vector<testing::Cell>& cells) {
    lines_.push_back(testing::line_at(y_, cells));
    y_ += kSpacing;
    return *this;
  }

  std::vector<layout::VisualLine> lines_;
  float y_ = kTop;
};

// Reduces an account to its type, its number and the descriptions of its transactions in order.
// The defaulted `==` and the `<<` operator let gmock compare these summaries and print them when a
// test fails.
struct AccountSummary {
  std::string type;
  std::string number;
  std::vector<std::string> descriptions;

  friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
  friend std::ostream& operator<<(std::ostream& out, const AccountSummary& account) {
    out << account.type << " '" << account.number << "':";
    for (const auto& description : account.descriptions) {
      out << " " << description;
    }
    return out;
  }
};

// Keeps the order of the accounts and of the transactions within each account.
std::vector<AccountSummary> summary(const transaction::StatementData& data) {
  std::vector<AccountSummary> accounts;
  for (const auto& account : data.accounts) {
    AccountSummary item{account.account_type, account.account_number, {}};
    for (const auto& t : account.transactions) {
      item.descriptions.push_back(t.description);
    }
    accounts.push_back(item);
  }
  return accounts;
}

TEST(GenericParser, TableWithoutEndContinuesOnTheNextPage) {
  PageWriter writer;
  writer.text("Statement 2024")
      .header()
      .row("01/02", "Coffee", "4.50")
      .row("01/03", "Books", "12.00");
  const auto first = writer.page(0);
  // The second page has no header. Its rows are read only because the first page's table never
  // ended.
  writer.row("01/04", "Lunch", "9.75").row("01/05", "Fuel", "40.00").end();
  const auto second = writer.page(1);

  const GenericParser parser;
  const auto data = parser.parse(std::vector{first, second});
  EXPECT_THAT(summary(data),
              ElementsAre(AccountSummary{"unknown", "", {"Coffee", "Books", "Lunch", "Fuel"}}));
  ASSERT_EQ(data.accounts.size(), 1u);
  std::vector<std::uint32_t> pages;
  for (const auto& t : data.accounts[0].transactions) {
    pages.push_back(t.page);
  }
  // The transaction pages are one-based: rows from page index 0 report page 1.
  EXPECT_THAT(pages, ElementsAre(1u, 1u, 2u, 2u));
  // The year 2024 comes from the "Statement 2024" line and is joined to the row's "01/02".
  EXPECT_EQ(data.accounts[0].transactions[0].date.to_string(), "2024-01-02");
}

// Layouts normally come from the layout builder, which makes every coordinate finite; one built
// by other means may still carry NaN or infinite coordinates, and must not break the other rows.
TEST(GenericParser, NonFiniteCoordinatesOfOneRowLeaveTheOtherRows) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    std::size_t chunk;  // of the "Books" row: 0 date, 1 description, 2 amount
    layout::BoundingBox box;
  } cases[] = {
      {"NaN x0 of the description", 1, {kNan, 88, 250, 98}},
      {"infinite width of the amount", 2, {530, 88, kInf, 98}},
      {"-inf top of the date", 0, {40, -kInf, 64, 98}},
      {"all NaN amount", 2, {kNan, kNan, kNan, kNan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh writer and parser for each case keep one case's damaged page out of the next.
    PageWriter writer;
    writer.text("Statement 2024")
        .header()
        .row("01/02", "Coffee", "4.50")
        .row("01/03", "Books", "12.00")
        .row("01/04", "Lunch", "9.75")
        .end();
    auto page = writer.page(0);
    page.lines[3].chunks[c.chunk].bbox = c.box;
    const GenericParser parser;
    const auto data = parser.parse(std::vector{page});
    ASSERT_EQ(data.accounts.size(), 1u);
    std::vector<std::string> descriptions;
    for (const auto& t : data.accounts[0].transactions) {
      descriptions.push_back(t.description);
    }
    // Only the undamaged neighbours must survive. Whether Books is kept or dropped is left open.
    EXPECT_THAT(descriptions, ::testing::IsSupersetOf({"Coffee", "Lunch"}));
  }
}

// A Type column printed apart from the description, its own heading over it, holds codes that
// are no part of the description.
TEST(GenericParser, TypeColumnApartFromTheDescriptionStaysOutOfIt) {
  using testing::line_at;
  // The Type column at x=380–400 has its own heading, so POS and ACH are expected outside both the
  // description and the amount.
  const auto page = testing::page_of({
      line_at(60, {{"Statement", 40, 80}, {"2024", 90, 110}}),
      line_at(
          74,
          {{"Date", 40, 62}, {"Description", 130, 185}, {"Type", 380, 400}, {"Amount", 520, 560}}),
      line_at(88, {{"01/02", 40, 64},
                   {"CORNER GROCERY", 130, 220},
                   {"POS", 380, 400},
                   {"12.50", 530, 560}}),
      line_at(
          102,
          {{"01/03", 40, 64}, {"CITY WATER", 130, 200}, {"ACH", 380, 400}, {"30.00", 530, 560}}),
      line_at(116, {{"Ending Balance", 130, 200}, {"100.00", 530, 560}}),
  });
  const GenericParser parser;
  EXPECT_THAT(summary(parser.parse(std::vector{page})),
              ElementsAre(AccountSummary{"unknown", "", {"CORNER GROCERY", "CITY WATER"}}));
}

// "Amount(s)" and "Balance(s)", and headings with a currency abbreviated in letters ("Rs",
// "RM", "kr", "Ft"), name their columns as "Amount" and "Balance" would, in a text layer and in
// recognised text: the amounts stay out of the descriptions.
TEST(GenericParser, AShortUnitGluedToAHeadingLeavesItsColumn) {
  using testing::line_at;
  // Six units times two sources gives twelve parses, each on a fresh page and parser.
  for (const std::string unit : {"s", "Rs", "Rs.", "RM", "kr", "Ft"}) {
    for (const bool from_ocr : {false, true}) {
      SCOPED_TRACE(unit + (from_ocr ? " recognised text" : " text layer"));
      auto page = testing::page_of({
          line_at(60, {{"Statement", 40, 80}, {"2024", 90, 110}}),
          line_at(74, {{"Date", 40, 62},
                       {"Transaction Detail", 100, 190},
                       {"Amount(" + unit + ")", 420, 470},
                       {"Balance(" + unit + ")", 505, 560}}),
          line_at(88, {{"01/02", 40, 64},
                       {"CORNER GROCERY", 100, 200},
                       {"12.50-", 440, 470},
                       {"987.50", 525, 560}}),
          line_at(102, {{"01/03", 40, 64},
                        {"PAYROLL DEPOSIT", 100, 200},
                        {"1,200.00", 430, 470},
                        {"2,187.50", 520, 560}}),
          line_at(116, {{"Ending Balance", 100, 200}, {"2,187.50", 520, 560}}),
      });
      // Only this flag differs between the two runs of a unit, so both paths must read the
      // headings alike.
      page.from_ocr = from_ocr;
      const GenericParser parser;
      const auto data = parser.parse(std::vector{page});
      // ASSERT stops the case before `front()` when no account was built.
      ASSERT_THAT(summary(data), ElementsAre(AccountSummary{
                                     "unknown", "", {"CORNER GROCERY", "PAYROLL DEPOSIT"}}));
      std::vector<std::string> amounts;
      for (const auto& t : data.accounts.front().transactions) {
        amounts.push_back(t.amount.to_string() + " " + (t.balance ? t.balance->to_string() : ""));
      }
      // A trailing minus ("12.50-") makes the amount negative, and thousands separators are
      // dropped ("1,200.00" gives 1200.00).
      EXPECT_THAT(amounts, ElementsAre("-12.50 987.50", "1200.00 2187.50"));
    }
  }
}

// Each transaction as "description amount type".
std::vector<std::string> signed_amounts(const transaction::StatementData& data) {
  // The type is written through `transaction::to_string`, which gives the "debit" and "credit"
  // strings the tests compare against.
  std::vector<std::string> rows;
  for (const auto& account : data.accounts) {
    for (const auto& t : account.transactions) {
      rows.push_back(t.description + " " + t.amount.to_string() + " " +
                     std::string(transaction::to_string(t.type)));
    }
  }
  return rows;
}

// A statement page headed by `headings` over two columns of amounts, money out before money in:
// a grocery bill in the first and a salary in the second.
layout::PageLayout two_sided_page(const std::string& date_text, const std::string& out_heading,
                                  const std::string& in_heading, bool from_ocr) {
  using testing::line_at;
  // The grocery amount at x=350–380 sits under the out heading (330–380), and the salary at
  // x=430–470 under the in heading (420–470). No ending line follows, so the table runs to the
  // bottom of the page.
  auto page = testing::page_of({
      line_at(60, {{"Statement", 40, 80}, {date_text, 90, 110}}),
      line_at(74, {{"Date", 40, 62},
                   {"Description", 100, 170},
                   {out_heading, 330, 380},
                   {in_heading, 420, 470},
                   {"Balance", 520, 560}}),
      line_at(88, {{"01/02", 40, 64},
                   {"CORNER GROCERY", 100, 200},
                   {"12.50", 350, 380},
                   {"987.50", 525, 560}}),
      line_at(102, {{"01/03", 40, 64},
                    {"PAYROLL DEPOSIT", 100, 200},
                    {"1,200.00", 430, 470},
                    {"2,187.50", 520, 560}}),
  });
  page.from_ocr = from_ocr;
  return page;
}

// A side written in parentheses after an amount heading is no unit: "Money(out)" holds money
// going out on a scanned page as in a text layer, however the words before it may be repaired.
TEST(GenericParser, ASideInParenthesesKeepsItsColumnOnScannedPages) {
  // Whether a heading's suffix is a unit or a side must not change the signs: out amounts become
  // negative debits and in amounts positive credits.
  for (const bool from_ocr : {false, true}) {
    SCOPED_TRACE(from_ocr ? "recognised text" : "text layer");
    const GenericParser parser;
    EXPECT_THAT(signed_amounts(parser.parse(
                    std::vector{two_sided_page("2024", "Money(out)", "Money(in)", from_ocr)})),
                ElementsAre("CORNER GROCERY -12.50 debit", "PAYROLL DEPOSIT 1200.00 credit"));
  }
}

// An amount heading with a side marker, glued or spaced, holds that side's amounts, and the other
// heading of the pair holds the other side's, marked or not, its marker misread or not: no debit
// is read as a credit nor the other way round.
TEST(GenericParser, ASideMarkerGivesEachAmountHeadingOfAPairItsSide) {
  // The pairs cover glued and spaced markers, abbreviations with a dot, full words, one heading
  // left unmarked on either side, misread markers ("Or", "1n", "0ut"), and a currency sign in
  // place of a marker. Every pair is expected to give the same two signed rows.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Amount(Dr)", "Amount(Cr)"},   {"Amount (Dr)", "Amount (Cr)"},
      {"Amount(out)", "Amount(in)"},  {"Amount (out)", "Amount (in)"},
      {"Amount(Dr.)", "Amount(Cr.)"}, {"Amount(Debit)", "Amount(Credit)"},
      {"Amount", "Amount(Cr)"},       {"Amount(Dr)", "Amount"},
      {"Amount(Or)", "Amount(Cr)"},   {"Amount(out)", "Amount(1n)"},
      {"Amount(0ut)", "Amount (in)"}, {"Amount(£)", "Amount(Cr)"},
  };
  for (const auto& [out_heading, in_heading] : pairs) {
    for (const bool from_ocr : {false, true}) {
      SCOPED_TRACE(out_heading + (from_ocr ? " recognised text" : " text layer"));
      const GenericParser parser;
      EXPECT_THAT(signed_amounts(parser.parse(
                      std::vector{two_sided_page("2024", out_heading, in_heading, from_ocr)})),
                  ElementsAre("CORNER GROCERY -12.50 debit", "PAYROLL DEPOSIT 1200.00 credit"));
    }
  }
}

// Where the sides of a pair cannot be told, one side marked on both headings, the table's rows
// are left out with a warning rather than one side taking the other's amounts.
TEST(GenericParser, APairWhoseSidesCannotBeToldLeavesItsRowsOutWithAWarning) {
  // Both headings carry "Cr", glued and spaced, so neither can be taken for the debit side.
  for (const bool from_ocr : {false, true}) {
    SCOPED_TRACE(from_ocr ? "recognised text" : "text layer");
    const GenericParser parser;
    log::Capture capture;
    EXPECT_THAT(signed_amounts(parser.parse(
                    std::vector{two_sided_page("2024", "Amount(Cr)", "Amount (Cr)", from_ocr)})),
                IsEmpty());
    // The headings are quoted in upper case and the page is counted from 1. One warning is
    // expected per parse.
    EXPECT_THAT(capture.messages(log::Level::Warn, kTarget),
                ElementsAre("Rows of the table on page 1 left out: the debits and credits under "
                            "'AMOUNT(CR)', 'AMOUNT (CR)' cannot be told apart"));
  }
}

TEST(GenericParser, TableThatEndsIsNotCarried) {
  PageWriter writer;
  writer.text("Statement 2024").header().row("01/02", "Coffee", "4.50").end();
  const auto first = writer.page(0);
  // These rows follow a table that ended on the previous page and have no header above them, so
  // none of them is read.
  writer.row("01/04", "Lunch", "9.75").row("01/05", "Fuel", "40.00");
  const auto second = writer.page(1);

  const GenericParser parser;
  EXPECT_THAT(summary(parser.parse(std::vector{first, second})),
              ElementsAre(AccountSummary{"unknown", "", {"Coffee"}}));
}

// The line at which a table ends is searched again for the next header: a heading repeated
// below a letterhead, or a second table's heading after a gap, ends the table above it and still
// opens its own. A table that ends at the first line of a page moves on to the header below.
TEST(GenericParser, TheLineThatEndsATableMayHeadTheNext) {
  struct Case {
    std::string name;
    std::function<std::vector<layout::PageLayout>(PageWriter&)> pages;
  };
  // Each case builds its pages through a lambda on a fresh writer. All three are expected to give
  // one account with all four rows.
  const std::vector<Case> cases = {
      {"a continued page below a letterhead",
       [](PageWriter& w) {
         w.text("Statement 2024")
             .header()
             .row("01/02", "Coffee", "4.50")
             .row("01/03", "Books", "12.00");
         auto first = w.page(0);
         // The repeated header sits 100 points below the letterhead line.
         w.text("Letterhead Bank").gap(100).header();
         w.row("01/04", "Lunch", "9.75").row("01/05", "Fuel", "40.00").end();
         return std::vector{first, w.page(1)};
       }},
      {"a second table after a gap",
       [](PageWriter& w) {
         w.text("Statement 2024")
             .header()
             .row("01/02", "Coffee", "4.50")
             .row("01/03", "Books", "12.00");
         w.gap(100).header().row("01/04", "Lunch", "9.75").row("01/05", "Fuel", "40.00").end();
         return std::vector{w.page(0)};
       }},
      {"a continued table ended by the first line of a page",
       [](PageWriter& w) {
         w.text("Statement 2024")
             .header()
             .row("01/02", "Coffee", "4.50")
             .row("01/03", "Books", "12.00");
         auto first = w.page(0);
         // The first line of the second page ends the carried table, and the header right under it
         // opens the next one.
         w.end().header().row("01/04", "Lunch", "9.75").row("01/05", "Fuel", "40.00").end();
         return std::vector{first, w.page(1)};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageWriter writer;
    const GenericParser parser;
    EXPECT_THAT(summary(parser.parse(c.pages(writer))),
                ElementsAre(AccountSummary{"unknown", "", {"Coffee", "Books", "Lunch", "Fuel"}}));
  }
}

TEST(GenericParser, DefaultAccountClosingRules) {
  const GenericParser parser;
  PageWriter writer;
  // A header followed by its ending line, with no rows, leaves no account at all.
  writer.text("Statement 2024").header().end();
  EXPECT_THAT(parser.parse(std::vector{writer.page(0)}).accounts, IsEmpty());

  // The writer is reused: `page(0)` has already reset it. A row whose only fault is an impossible
  // date still keeps the default account, though with no transactions.
  writer.text("Statement 2024").header().row("02/30", "Nowhere", "4.50").end();
  EXPECT_THAT(summary(parser.parse(std::vector{writer.page(0)})),
              ElementsAre(AccountSummary{"unknown", "", {}}));
}

// The rows of a last account that keeps no transaction go to the default account without being
// built a second time, so each row left out for its date is warned about once.
TEST(GenericParser, ARowLeftOutForItsDateIsWarnedOnceWhereNoAccountIsKept) {
  struct Case {
    std::string name;
    GenericParser parser;
    std::function<void(PageWriter&)> write;
    std::vector<std::string> warnings;
  };
  // The cases are pushed one by one because each `Case` holds its own parser.
  std::vector<Case> cases;
  cases.push_back({"the default account",
                   GenericParser(),
                   [](PageWriter& w) {
                     w.text("Statement 2024")
                         .header()
                         .row("02/30", "Nowhere", "4.50")
                         .row("02/31", "Later", "1.25")
                         .end();
                   },
                   {"Row 1 on page 1 left out: date '02/30' is not a valid date (amount 4.50)",
                    "Row 2 on page 1 left out: date '02/31' is not a valid date (amount 1.25)"}});
  cases.push_back({"sections",
                   sectioned_parser(),
                   [](PageWriter& w) {
                     w.text("Sectioned Bank 2024");
                     w.text("Account checking 111").header().row("02/30", "Nowhere", "4.50").end();
                     w.text("Account savings 222").header().row("02/31", "Later", "1.25").end();
                   },
                   {"Row 1 on page 1 left out: date '02/30' is not a valid date (amount 4.50)",
                    "Row 1 on page 1 left out: date '02/31' is not a valid date (amount 1.25)"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageWriter writer;
    c.write(writer);
    log::Capture capture;
    EXPECT_THAT(summary(c.parser.parse(std::vector{writer.page(0)})),
                ElementsAre(AccountSummary{"unknown", "", {}}));
    // Comparing the full list shows each left-out row is warned about exactly once.
    EXPECT_EQ(capture.messages(log::Level::Warn, "corvelle::transaction::builder"), c.warnings);
  }
}

TEST(GenericParser, SectionsOpenAndCloseAccounts) {
  struct Case {
    std::string name;
    std::function<void(PageWriter&)> write;
    std::vector<AccountSummary> accounts;
  };
  // An account whose rows all fail their dates is dropped, unless it is the last section. That
  // section's rows then go to an "unknown" account with no number. A last section with no rows at
  // all leaves no account.
  const std::vector<Case> cases = {
      {"two sections",
       [](PageWriter& w) {
         w.text("Account checking 111").header().row("01/02", "Coffee", "4.50").end();
         w.text("Account savings 222").header().row("01/03", "Interest", "1.25").end();
       },
       {{"checking", "111", {"Coffee"}}, {"savings", "222", {"Interest"}}}},
      {"an account without transactions is left out",
       [](PageWriter& w) {
         w.text("Account checking 111").header().row("02/30", "Nowhere", "4.50").end();
         w.text("Account savings 222").header().row("01/03", "Interest", "1.25").end();
       },
       {{"savings", "222", {"Interest"}}}},
      {"only the last section's rows reach the default account",
       [](PageWriter& w) {
         w.text("Account checking 111").header().row("02/30", "Nowhere", "4.50").end();
         w.text("Account savings 222").header().row("02/31", "Later", "1.25").end();
       },
       {{"unknown", "", {}}}},
      {"a last section without rows leaves no account",
       [](PageWriter& w) {
         w.text("Account checking 111").header().row("02/30", "Nowhere", "4.50").end();
         w.text("Account savings 222").text("No activity");
       },
       {}},
  };
  // The "Sectioned Bank 2024" line written before each case supplies both the bank and the year.
  const GenericParser parser = sectioned_parser();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageWriter writer;
    writer.text("Sectioned Bank 2024");
    c.write(writer);
    const auto data = parser.parse(std::vector{writer.page(0)});
    EXPECT_EQ(data.metadata.bank_id, "sectioned");
    EXPECT_EQ(summary(data), c.accounts);
  }
}

// The first page has no section line, so its rows form the "unknown" account, which comes before
// the savings section of page two.
TEST(GenericParser, RowsOfPagesBeforeTheFirstSectionGoToTheDefaultAccount) {
  PageWriter writer;
  writer.text("Sectioned Bank 2024").header().row("01/02", "Coffee", "4.50").end();
  const auto first = writer.page(0);
  writer.text("Account savings 222").header().row("01/03", "Interest", "1.25").end();
  const auto second = writer.page(1);

  const GenericParser parser = sectioned_parser();
  EXPECT_THAT(summary(parser.parse(std::vector{first, second})),
              ElementsAre(AccountSummary{"unknown", "", {"Coffee"}},
                          AccountSummary{"savings", "222", {"Interest"}}));
}

// The section scan covers the whole page before the carried rows are read, so a section anywhere
// on the next page drops the carried table with the rows above the section.
TEST(GenericParser, SectionOnTheNextPageDropsTheCarriedTable) {
  PageWriter writer;
  writer.text("Sectioned Bank 2024")
      .text("Account checking 111")
      .header()
      .row("01/02", "Coffee", "4.50");
  const auto first = writer.page(0);
  // "Tea" continues the carried table above the savings section on page two. The expected summary
  // keeps only Coffee for checking, so Tea is dropped.
  writer.row("01/03", "Tea", "3.00")
      .text("Account savings 222")
      .header()
      .row("01/04", "Interest", "1.25")
      .end();
  const auto second = writer.page(1);

  const GenericParser parser = sectioned_parser();
  log::Capture capture;
  EXPECT_THAT(summary(parser.parse(std::vector{first, second})),
              ElementsAre(AccountSummary{"checking", "111", {"Coffee"}},
                          AccountSummary{"savings", "222", {"Interest"}}));
  // These debug messages show the savings section starting, and the last account being flushed
  // with one raw row that builds one transaction.
  const auto messages = capture.messages(log::Level::Debug, kTarget);
  EXPECT_THAT(messages, ::testing::Contains("Started new account section: Some(\"savings\")"));
  EXPECT_THAT(messages, ::testing::Contains("Flushing last account 'savings' with 1 raw rows"));
  EXPECT_THAT(messages, ::testing::Contains("Built 1 transactions for last account"));
}

}  // namespace
}  // namespace corvelle::parser::generic
