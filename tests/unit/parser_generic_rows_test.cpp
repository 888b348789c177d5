/*
 * Checks parse_table_rows_with_end, which reads a page's lines from a start index and assigns each
 * line's chunks to the caller's columns by x position. It returns the accepted rows and the line
 * that ended the table, if any. The columns are passed by reference: when a chunk straddles a
 * boundary the function may move it, and the moved boundary stays for later calls. Stop rules from
 * the config, hooks, an optional header and a recovery mode that ends the table at the third
 * failing line all decide which lines become rows. Most tests pin the exact sequence of trace and
 * debug messages, so rewording or reordering a message breaks them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/parser/generic_rows.hpp"
#include "locale_configs.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::generic {
namespace {

using table::ColumnDef;
using table::ColumnType;
using testing::Cell;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::line_at;
using testing::page_of;

constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::string_view kTableTarget = "corvelle::parser::table";
constexpr float kRowGap = 20.0f;  // points between the tops of neighbouring test lines

// Date 0-80, Description 80-300, Amount 300-400.
std::vector<ColumnDef> statement_columns() {
  // Returned fresh on each call, so a test can compare the columns it passed in, and may have seen
  // moved, against the untouched layout.
  return {ColumnDef::create(0, 80, 40, ColumnType::Date),
          ColumnDef::create(80, 300, 190, ColumnType::Description),
          ColumnDef::create(300, 400, 350, ColumnType::Amount)};
}

// Places each cell well inside its column (date 10-40, description 90-200, amount 340-390), so no
// chunk straddles a boundary.
std::vector<Cell> entry(std::string date, std::string description, std::string amount) {
  return {
      {std::move(date), 10, 40}, {std::move(description), 90, 200}, {std::move(amount), 340, 390}};
}

// Same description and amount positions as entry, with the Date column left empty.
std::vector<Cell> undated(std::string description, std::string amount) {
  return {{std::move(description), 90, 200}, {std::move(amount), 340, 390}};
}

std::vector<Cell> description_only(std::string text) {
  return {{std::move(text), 90, 200}};
}

// A page of one line per entry, `kRowGap` apart from y = 100.
layout::PageLayout page_of_rows(const std::vector<std::vector<Cell>>& rows,
                                std::uint32_t page_index = 0) {
  std::vector<layout::VisualLine> lines;
  float y = 100.0f;
  for (const auto& cells : rows) {
    // Every line carries the same page index as the page, so the rows report it.
    lines.push_back(line_at(y, cells, testing::kCellHeight, page_index));
    y += kRowGap;
  }
  return page_of(std::move(lines), page_index);
}

// Cells inside the columns; passed as a header, their edges bound where a boundary may move, e.g.
// DESCRIPTION ending at 160 and AMOUNT starting at 340 give the range (160, 340).
const std::vector<Cell> kHeaderCells = {
    {"DATE", 10, 40}, {"DESCRIPTION", 90, 160}, {"AMOUNT", 340, 390}};

table::HeaderInfo header_of(const std::vector<Cell>& cells) {
  return table::HeaderInfo::create(0, line_at(80, cells),
                                   {{"DATE", ColumnType::Date},
                                    {"DESCRIPTION", ColumnType::Description},
                                    {"AMOUNT", ColumnType::Amount}});
}

// Answers the table-end and skip questions by line text and records what it was shown.
class TextHooks final : public hooks::BankHooks {
 public:
  // Keyed by whole line text; a line not in the map gets no answer, which leaves the decision to
  // the parser.
  std::map<std::string, bool> table_end;
  std::map<std::string, bool> skip;
  // Mutable because the hook methods are const; holds each line's text and the context the parser
  // passed, in call order.
  mutable std::vector<std::pair<std::string, table::ParseContext>> seen;

  std::string_view bank_id() const override { return "text"; }
  std::string_view bank_name() const override { return "Text"; }
  detector::BankFingerprint fingerprint() const override { return {}; }
  std::optional<ParserConfig> config() const override { return std::nullopt; }
  // Offers neither a header nor columns, so only the end and skip answers affect parsing.
  std::optional<table::HeaderInfo> locate_header(const layout::PageLayout&,
                                                 std::size_t) const override {
    return std::nullopt;
  }
  std::optional<std::vector<ColumnDef>> derive_columns(const table::HeaderInfo&,
                                                       const layout::PageLayout&) const override {
    return std::nullopt;
  }
  std::optional<bool> is_table_end(const layout::VisualLine& line,
                                   const table::ParseContext& context) const override {
    // Records before answering, so seen holds every line the parser asked about, whatever the
    // answer.
    seen.emplace_back(line.text(), context);
    return answer(table_end, line);
  }
  std::optional<bool> should_skip_line(const layout::VisualLine& line,
                                       const table::ParseContext&) const override {
    return answer(skip, line);
  }
  bool use_fallback_header_detection() const override { return true; }

 private:
  static std::optional<bool> answer(const std::map<std::string, bool>& answers,
                                    const layout::VisualLine& line) {
    const auto found = answers.find(line.text());
    return found == answers.end() ? std::nullopt : std::optional<bool>(found->second);
  }
};

// Flattens accepted rows to their line text, so a whole result can be compared with one vector.
std::vector<std::string> texts(const std::vector<table::RawRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    out.push_back(row.line.text());
  }
  return out;
}

TEST(ParseTableRows, AcceptsRowsAndContinuationsWithRunningIndices) {
  // Page index 1 is logged as page 2. The description-only line becomes its own row, flagged as a
  // continuation and holding only a Description cell, and row_index counts every accepted row,
  // continuations included.
  const auto page = page_of_rows({entry("01/15", "COFFEE SHOP", "4.50"), description_only("LONDON"),
                                  entry("01/16", "RENT", "950.00")},
                                 1);
  auto columns = statement_columns();
  log::Capture capture;
  // Arguments: page, start line, columns to use and adjust, hooks, config, header; the nulls mean
  // no hooks and no header.
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, ParserConfig{}, nullptr);

  ASSERT_EQ(result.rows.size(), 3u);
  EXPECT_FALSE(result.end_line);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(result.rows[k].row_index, k);
    EXPECT_EQ(result.rows[k].page, 1u);
  }
  EXPECT_FALSE(result.rows[0].is_continuation);
  EXPECT_TRUE(result.rows[1].is_continuation);
  EXPECT_EQ(result.rows[1].cells,
            (std::map<ColumnType, std::string>{{ColumnType::Description, "LONDON"}}));
  EXPECT_EQ(result.rows[2].cells.at(ColumnType::Amount), "950.00");
  // No chunk crosses a boundary, so the columns come back as given.
  EXPECT_EQ(columns, statement_columns());
  EXPECT_THAT(
      capture.messages(log::Level::Trace, kTarget),
      ElementsAre("Line 0 is valid first data row: 01/15 COFFEE SHOP 4.50",
                  "Line 1 is continuation: LONDON", "Line 2 is valid data row: 01/16 RENT 950.00"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Parsed 3 rows from page 2"));
}

TEST(ParseTableRows, StartLineAtOrPastTheEndReadsNothing) {
  const auto page = page_of_rows({entry("01/15", "COFFEE", "4.50")});
  // Start 1 equals the line count and 5 lies beyond it; both read nothing and log page index 0 as
  // page 1.
  for (const std::size_t start : {std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(start);
    auto columns = statement_columns();
    log::Capture capture;
    const auto result =
        parse_table_rows_with_end(page, start, columns, nullptr, ParserConfig{}, nullptr);
    EXPECT_THAT(result.rows, IsEmpty());
    EXPECT_FALSE(result.end_line);
    EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                ElementsAre("Parsed 0 rows from page 1"));
  }
}

TEST(ParseTableRows, StopRulesEndTheTableAtTheirLine) {
  struct Case {
    const char* name;
    StopRule rule;
    std::size_t end_line;
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"footer keyword", FooterKeyword{{"no match", "Closing Balance"}}, 3,
       "Table end: footer keyword 'Closing Balance'"},
      {"consecutive missing 0", ConsecutiveMissing{"missing", 0}, 1,
       "Table end: 0 consecutive rows missing required columns"},
  };
  const auto page = page_of_rows({kHeaderCells,
                                  entry("01/15", "COFFEE", "4.50"),
                                  entry("01/16", "RENT", "950.00"),
                                  {{"closing balance", 90, 200}, {"1,000.00", 340, 390}},
                                  entry("01/17", "TEA", "2.00")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParserConfig config;
    // The first rule needs five misses in a row and never fires here, so each case's own rule
    // decides.
    config.stop_rules = {ConsecutiveMissing{"never", 5}, c.rule};
    auto columns = statement_columns();
    log::Capture capture;
    const auto result = parse_table_rows_with_end(page, 1, columns, nullptr, config, nullptr);
    EXPECT_EQ(result.end_line, c.end_line);
    EXPECT_EQ(result.rows.size(), c.end_line - 1);
    // Only the ending rule's trace appears on the table target.
    EXPECT_THAT(capture.messages(log::Level::Trace, kTableTarget), ElementsAre(c.trace));
    EXPECT_EQ(capture.messages(log::Level::Debug, kTarget).front(),
              fmt::format("Table ended at line {}", c.end_line));
  }
}

// In these cases a keyword with letters pressed against it on both sides, ASCII or not, does not
// end the table. It does end it when it starts or ends a longer word, is followed by a digit, ends
// with a mark of its own, or occurs again standing alone. A Chinese keyword ends it inside a
// longer run of Chinese characters and when kana or Latin letters surround it.
TEST(ParseTableRows, FooterKeywordInsideAMergedWordDoesNotEndTheTable) {
  struct Case {
    const char* name;
    std::vector<std::string> keywords;
    std::vector<Cell> line;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"keyword inside a merged word",
       {"DEBITS"},
       entry("01/22", "ACHDEBITSPRINGVALE", "58.30"),
       false},
      {"letters around the keyword are not ASCII",
       {"Debits"},
       entry("01/22", "ÉDEBITSÉPARÉ", "5.00"),
       false},
      {"keyword starts a longer word", {"FINANCE CHARGE"}, {{"FINANCE CHARGES", 90, 200}}, true},
      {"keyword as a word", {"DEBITS"}, {{"TOTAL DEBITS", 90, 200}, {"58.30", 340, 390}}, true},
      {"keyword ends a merged word", {"DEBITS"}, {{"TOTALDEBITS", 90, 200}}, true},
      {"keyword before a digit", {"DEBITS"}, {{"DEBITS5", 90, 200}}, true},
      {"later occurrence stands alone", {"DEBITS"}, {{"DEBITSX DEBITS", 90, 200}}, true},
      {"keyword ends in a mark", {"*FINANCE CHARGE*"}, {{"*FINANCE CHARGE*APR", 90, 200}}, true},
      {"keyword among words written without spaces",
       {"期末余额"},
       {{"账户期末余额合计", 90, 200}},
       true},
      {"kana around the keyword", {"期末余额"}, {{"ア期末余额ナ", 90, 200}}, true},
      {"Latin letters around Chinese", {"期末余额"}, {{"A期末余额B", 90, 200}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first line is a valid dated row, so the table is already open when the tested line,
    // index 1, is read.
    const auto page = page_of_rows({entry("01/19", "MARKET", "104.91"), c.line});
    ParserConfig config;
    config.stop_rules = {FooterKeyword{c.keywords}};
    auto columns = statement_columns();
    const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, config, nullptr);
    EXPECT_EQ(result.end_line, c.ends ? std::optional<std::size_t>{1} : std::nullopt);
    EXPECT_EQ(result.rows.size(), c.ends ? 1u : 2u);
  }
}

// Chinese runs its words together: a closing line that holds the closing-balance phrase inside a
// longer run of characters still ends the table, and the rows printed below it are not taken.
TEST(ParseTableRows, ChineseClosingPhraseInsideLongerTextEndsTheTable) {
  auto columns = statement_columns();
  const auto page = page_of_rows(
      {entry("2024-01-02", "工资", "8,000.00"), entry("2024-01-05", "房租", "-2,500.00"),
       undated("账户期末余额合计", "5,500.00"), entry("2024-02-01", "利息", "1.20")});
  // The zh_CN locale config supplies the closing wording; no stop rule is set by hand.
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr,
                                                corvelle::testing::locale_config("zh_CN"), nullptr);
  EXPECT_EQ(texts(result.rows),
            (std::vector<std::string>{"2024-01-02 工资 8,000.00", "2024-01-05 房租 -2,500.00"}));
  // The undated closing line at index 2 ends the table, so the dated row below it at index 3 is
  // never read.
  EXPECT_EQ(result.end_line, 2u);
}

// Lines whose centres follow `gaps`, each a valid entry.
layout::PageLayout page_with_gaps(const std::vector<float>& gaps) {
  std::vector<layout::VisualLine> lines;
  float y = 100.0f;
  // The first line sits at y 100 and each gap moves the next one down by its value; every line is
  // the same valid entry, so only the spacing differs.
  lines.push_back(line_at(y, entry("01/01", "ROW", "1.00")));
  for (const float gap : gaps) {
    y += gap;
    lines.push_back(line_at(y, entry("01/01", "ROW", "1.00")));
  }
  return page_of(std::move(lines));
}

TEST(ParseTableRows, GapJumpEndsTheTableAtTheDistantLine) {
  // Ten gaps of 12, then 40 > 2.5 * 12.
  std::vector<float> gaps(10, 12.0f);
  gaps.push_back(40.0f);
  ParserConfig config;
  config.stop_rules = {GapJump{2.5f}};
  auto columns = statement_columns();
  log::Capture capture;
  const auto result =
      parse_table_rows_with_end(page_with_gaps(gaps), 0, columns, nullptr, config, nullptr);
  EXPECT_EQ(result.end_line, 11u);
  EXPECT_EQ(result.rows.size(), 11u);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTableTarget),
              ElementsAre("Table end: gap jump (40.0 > 12.0 * 2.5)"));
}

// The average is read from the context of the first is_table_end call, so it is fixed before the
// first line is judged. Twelve, 12 and 37 give 61/3. A zero gap is left out of the average but
// still uses one of the ten pairs, so nine 12s average to 12 and the eleventh gap, 100, is never
// counted. One line has no gap and gives 0.
TEST(ParseTableRows, TypicalGapAveragesThePositiveGapsOfTheFirstTenPairs) {
  struct Case {
    const char* name;
    std::vector<float> gaps;
    float typical_gap;
  };
  const std::vector<Case> cases = {
      {"one wide gap", {12, 12, 37}, 61.0f / 3.0f},
      // The zero gap takes one of the ten pairs, so the 100 after them stays out.
      {"zero gap", {0, 12, 12, 12, 12, 12, 12, 12, 12, 12, 100}, 12.0f},
      {"single line", {}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextHooks hooks;
    auto columns = statement_columns();
    // TextHooks answers nothing here; it only records the context.
    parse_table_rows_with_end(page_with_gaps(c.gaps), 0, columns, &hooks, ParserConfig{}, nullptr);
    ASSERT_FALSE(hooks.seen.empty());
    EXPECT_FLOAT_EQ(hooks.seen.front().second.typical_gap, c.typical_gap);
  }
}

TEST(ParseTableRows, GapIsMeasuredFromTheLineAboveEvenWhenItWasSkipped) {
  // The first line read sits far below the header; the third is outside the table.
  const auto page =
      page_of({line_at(0, kHeaderCells), line_at(300, entry("01/15", "A", "1.00")),
               line_at(312, {{"page note", 450, 500}}), line_at(324, entry("01/16", "B", "2.00")),
               line_at(336, entry("01/17", "C", "3.00"))});
  ParserConfig config;
  config.stop_rules = {GapJump{1.5f}};
  auto columns = statement_columns();
  log::Capture capture;
  const auto result = parse_table_rows_with_end(page, 1, columns, nullptr, config, nullptr);
  EXPECT_FALSE(result.end_line);
  EXPECT_EQ(texts(result.rows),
            (std::vector<std::string>{"01/15 A 1.00", "01/16 B 2.00", "01/17 C 3.00"}));
  EXPECT_THAT(
      capture.messages(log::Level::Trace, kTarget),
      ::testing::Contains("Line 2 is outside table bounds (0.0-400.0), skipping: page note"));
}

TEST(ParseTableRows, ThreeBadLinesAtTheTopEndTheTableInRecovery) {
  // A date without a description, a non-date in the Date column, an amount alone.
  const auto page = page_of_rows({kHeaderCells,
                                  {{"01/14", 10, 40}},
                                  {{"Opening", 10, 40}, {"NOTE", 90, 200}},
                                  {{"4.50", 340, 390}},
                                  entry("01/15", "COFFEE", "4.50")});
  auto columns = statement_columns();
  const auto header = header_of(kHeaderCells);
  log::Capture capture;
  const auto result = parse_table_rows_with_end(page, 1, columns, nullptr, ParserConfig{}, &header);
  EXPECT_THAT(result.rows, IsEmpty());
  EXPECT_EQ(result.end_line, 3u);
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              ::testing::IsSupersetOf({"Entered recovery mode, fail_count=1",
                                       "Already in recovery mode, fail_count=2",
                                       "Already in recovery mode, fail_count=3"}));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Line 1 is special row (first row validation failed): 01/14",
                          "Line 3 is special row (first row validation failed): 4.50",
                          "Table ended at line 3 (recovery mode max failures)",
                          "Parsed 0 rows from page 1"));
}

// A continued page prints the date once per day: its first lines may be a brought-forward line
// and rows of a day whose date stands on the page before.
TEST(ParseTableRows, ATableMayOpenWithoutADate) {
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::string> accepted;
    std::optional<std::size_t> end_line;
  };
  // A brought-forward line and note-only lines above the first row are passed over without
  // counting as failures, so three notes do not end the table. Lines holding only an amount do
  // count: the third, at index 2, ends the table before any row is accepted, and the undated row
  // below is never read.
  const std::vector<Case> cases = {
      {"brought forward, then rows of the day",
       {description_only("BALANCE BROUGHT FORWARD"), undated("TEA", "3.00"), undated("BUS", "2.40"),
        entry("02/03", "RENT", "900.00")},
       {"TEA 3.00", "BUS 2.40", "02/03 RENT 900.00"},
       std::nullopt},
      {"notes above the first row do not count",
       {description_only("CONTINUED"), description_only("FROM PAGE 1"), description_only("NOTE"),
        undated("TEA", "3.00")},
       {"TEA 3.00"},
       std::nullopt},
      {"an amount alone still counts",
       {{{"3.00", 340, 390}}, {{"4.00", 340, 390}}, {{"5.00", 340, 390}}, undated("TEA", "3.00")},
       {},
       2u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = statement_columns();
    log::Capture capture;
    // Page index 1, so the lines are read as a continued page.
    const auto result = parse_table_rows_with_end(page_of_rows(c.rows, 1), 0, columns, nullptr,
                                                  ParserConfig{}, nullptr);
    EXPECT_EQ(texts(result.rows), c.accepted);
    EXPECT_EQ(result.end_line, c.end_line);
  }
}

// Subtotals and totals carried between pages are passed over without a date: they open no table,
// continue no row and count no failure, while the day's dateless rows still open the table.
TEST(ParseTableRows, RunningTotalsWithoutADateAreNoRows) {
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::string> accepted;
  };
  // The en_US config supplies the total wording. In the last case four totals in a row pass
  // without ending anything, where three failing lines would already end the table. The dated row
  // after them is accepted, and end_line stays empty in every case.
  const std::vector<Case> cases = {
      {"a page total opening a continued page",
       {undated("PREVIOUS PAGE TOTAL", "2,102.97"), entry("03/07", "RENT", "-900.00")},
       {"03/07 RENT -900.00"}},
      {"carried-forward lines at the foot of a page",
       {entry("03/07", "RENT", "-900.00"), description_only("Balance Carried Forward"),
        undated("BALANCE CARRIED FORWARD", "5,755.35")},
       {"03/07 RENT -900.00"}},
      {"brought forward and a subtotal among the rows of a day",
       {description_only("BALANCE BROUGHT FORWARD"), undated("TEA", "3.00"),
        undated("Sub Total", "3.00"), undated("BUS", "2.40")},
       {"TEA 3.00", "BUS 2.40"}},
      {"passed over, they count no failure",
       {{{"Total", 10, 40}, {"DAY", 90, 200}},
        undated("PAGE TOTAL", "1.00"),
        {{"Total", 10, 40}, {"WEEK", 90, 200}},
        undated("SUBTOTAL", "1.00"),
        entry("03/07", "RENT", "-900.00")},
       {"03/07 RENT -900.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = statement_columns();
    const auto result =
        parse_table_rows_with_end(page_of_rows(c.rows, 1), 0, columns, nullptr,
                                  corvelle::testing::locale_config("en_US"), nullptr);
    EXPECT_EQ(texts(result.rows), c.accepted);
    EXPECT_EQ(result.end_line, std::nullopt);
  }
}

// On a continued page, the description lines between the brought-forward line and a first row
// without a date go with that row: where entries end at their amount, they are its first lines.
TEST(ParseTableRows, LinesBelowABroughtForwardLineGoWithTheUndatedFirstRow) {
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::string> accepted;
    std::vector<std::string> lines_above;  // of the first accepted row
  };
  // In the first case the two description lines after the brought-forward line become lines_above
  // of HARBOUR, and VIS BOOKS after it is a continuation row. Without a brought-forward line the
  // note is dropped, a dated first row takes none, and a special line (Total in the Date column)
  // drops the lines gathered before it.
  const std::vector<Case> cases = {
      {"the first lines of an entry below the brought-forward line",
       {undated("BALANCE BROUGHT FORWARD", "911.56"), description_only("))) CORNER"),
        description_only("SHOP LTD"), undated("HARBOUR", "4.00"), description_only("VIS BOOKS")},
       {"HARBOUR 4.00", "VIS BOOKS"},
       {"))) CORNER", "SHOP LTD"}},
      {"notes above the table with no brought-forward line",
       {description_only("CONTINUED"), undated("HARBOUR", "4.00")},
       {"HARBOUR 4.00"},
       {}},
      {"a dated first row takes none",
       {undated("BALANCE BROUGHT FORWARD", "911.56"), description_only("NOTE"),
        entry("03/07", "RENT", "-900.00")},
       {"03/07 RENT -900.00"},
       {}},
      {"a special line between drops them",
       {undated("BALANCE BROUGHT FORWARD", "911.56"), description_only("NOTE"),
        entry("Total", "DAY", "1.00"), undated("HARBOUR", "4.00")},
       {"HARBOUR 4.00"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = statement_columns();
    const auto result =
        parse_table_rows_with_end(page_of_rows(c.rows, 1), 0, columns, nullptr,
                                  corvelle::testing::locale_config("en_GB"), nullptr);
    EXPECT_EQ(texts(result.rows), c.accepted);
    ASSERT_FALSE(result.rows.empty());
    EXPECT_EQ(result.rows.front().lines_above, c.lines_above);
    // Lines gathered above are not rows, so the first accepted row still has index 0.
    EXPECT_EQ(result.rows.front().row_index, 0u);
  }
}

// Closing-balance and total lines in the locales' other wordings end the table or are passed as
// special lines; none becomes a row.
TEST(ParseTableRows, ClosingLinesInOtherWordsAreNoRows) {
  struct Case {
    const char* locale;
    const char* first_date;
    const char* closing;
    std::optional<std::size_t> end_line;
  };
  const std::vector<Case> cases = {
      {"de_DE", "02.01.2024", "Neuer Kontostand per 31.01.2024", 1u},
      {"fr_FR", "02/01", "Solde créditeur au 31/01/2024", std::nullopt},
      {"fr_FR", "02/01", "SOLDE DEBITEUR AU 31/01/2024", std::nullopt},
      {"fr_FR", "02/01", "Total des opérations", std::nullopt},
      {"zh_CN", "2024-01-02", "本期合计", 1u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closing);
    auto columns = statement_columns();
    const auto page =
        page_of_rows({entry(c.first_date, "RENT", "900,00"), undated(c.closing, "1.234,56")});
    const auto result = parse_table_rows_with_end(
        page, 0, columns, nullptr, corvelle::testing::locale_config(c.locale), nullptr);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows.front().cells.at(ColumnType::Description), "RENT");
    EXPECT_EQ(result.end_line, c.end_line);
  }
}

// Once a row was accepted, a dateless row opens nothing in recovery: it needs its date again.
TEST(ParseTableRows, RecoveryStillWantsADatedFirstRow) {
  auto columns = statement_columns();
  const auto page = page_of_rows({entry("01/15", "COFFEE", "4.50"),
                                  {{"Total", 10, 40}, {"DAY", 90, 200}},
                                  undated("SUBTOTAL", "4.50"),
                                  undated("TOTAL", "4.50")});
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, ParserConfig{}, nullptr);
  EXPECT_EQ(texts(result.rows), (std::vector<std::string>{"01/15 COFFEE 4.50"}));
  EXPECT_EQ(result.end_line, 3u);
}

TEST(ParseTableRows, RecoveryCountsContinuationsAndEndsOnAValidFirstRow) {
  ParserConfig config;
  config.noise_filters.summary_lines = {"Sub Total"};
  const auto subtotal = std::vector<Cell>{{"SUBTOTAL", 90, 200}, {"9.00", 340, 390}};
  const auto page =
      page_of_rows({entry("01/15", "COFFEE", "4.50"), subtotal, description_only("LONDON"),
                    entry("01/16", "RENT", "950.00"), subtotal, entry("01/17", "TEA", "2.00")});
  auto columns = statement_columns();
  log::Capture capture;
  // summary_lines 'Sub Total' matches the line 'SUBTOTAL 9.00', making it special and entering
  // recovery at fail 1. LONDON is taken as a continuation row yet raises fail_count to 2, and the
  // dated RENT row exits recovery. The second subtotal re-enters at fail 1, so the count starts
  // over after each exit, and TEA exits again.
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, config, nullptr);
  EXPECT_FALSE(result.end_line);
  EXPECT_EQ(texts(result.rows), (std::vector<std::string>{"01/15 COFFEE 4.50", "LONDON",
                                                          "01/16 RENT 950.00", "01/17 TEA 2.00"}));
  EXPECT_TRUE(result.rows[1].is_continuation);
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              ElementsAre("Special row keyword 'Sub Total' found in: SUBTOTAL 9.00",
                          "Entered recovery mode, fail_count=1",
                          "First row validation failed: date=false, amount=false, general=true "
                          "- line: 'LONDON'",
                          "Recovery mode fail_count=2",
                          "Exiting recovery mode (found valid first data row)",
                          "Special row keyword 'Sub Total' found in: SUBTOTAL 9.00",
                          "Entered recovery mode, fail_count=1",
                          "Exiting recovery mode (found valid first data row)"));
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ::testing::Contains("Line 2 is continuation (in recovery): LONDON"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ::testing::Contains("Line 1 is special row (keyword match): SUBTOTAL 9.00"));
}

TEST(ParseTableRows, RecoveryEndsAtTheThirdFailure) {
  ParserConfig config;
  config.noise_filters.summary_lines = {"SUBTOTAL"};
  const auto subtotal = std::vector<Cell>{{"Subtotal", 90, 200}};
  const auto gap_chunk = std::vector<Cell>{{"*", 82, 98}};  // between Date and Description
  struct Case {
    const char* name;
    std::vector<Cell> third;
    std::string end_message;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {"summary line", subtotal, "Table ended at line 3 (recovery mode max failures)", 1},
      {"continuation", description_only("LONDON"),
       "Table ended at line 3 (recovery mode max failures on continuation)", 1},
      {"row without cells", gap_chunk,
       "Table ended at line 3 (recovery mode max failures on empty row)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto page = page_of_rows({entry("01/15", "COFFEE", "4.50"), subtotal, gap_chunk, c.third,
                                    entry("01/16", "A", "1.00")});
    // Description starts at 100 here, leaving 80-100 in no column, so the '*' chunk at 82-98 fills
    // no cell.
    std::vector<ColumnDef> columns = {ColumnDef::create(0, 80, 40, ColumnType::Date),
                                      ColumnDef::create(100, 300, 200, ColumnType::Description),
                                      ColumnDef::create(300, 400, 350, ColumnType::Amount)};
    log::Capture capture;
    const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, config, nullptr);
    EXPECT_EQ(result.end_line, 3u);
    EXPECT_EQ(result.rows.size(), c.rows);
    const auto debug = capture.messages(log::Level::Debug, kTarget);
    ASSERT_GE(debug.size(), 2u);
    // The end message is the last but one; the rows-parsed summary follows it.
    EXPECT_EQ(debug[debug.size() - 2], c.end_message);
  }
}

TEST(ParseTableRows, OutOfBoundsLinesNeitherCountNorEndRecovery) {
  ParserConfig config;
  config.noise_filters.summary_lines = {"SUBTOTAL"};
  const auto outside = std::vector<Cell>{{"page 1 of 2", 420, 500}};
  const auto page = page_of_rows({entry("01/15", "COFFEE", "4.50"),
                                  {{"SUBTOTAL", 90, 200}},
                                  outside,
                                  outside,
                                  outside,
                                  {{"SUBTOTAL", 90, 200}},
                                  entry("01/16", "RENT", "950.00")});
  auto columns = statement_columns();
  log::Capture capture;
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, config, nullptr);
  EXPECT_FALSE(result.end_line);
  EXPECT_EQ(result.rows.size(), 2u);
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              ::testing::Contains("Already in recovery mode, fail_count=2"));
  EXPECT_THAT(
      capture.messages(log::Level::Trace, kTarget),
      ::testing::Contains("Line 3 is outside table bounds (0.0-400.0), skipping: page 1 of 2"));
}

TEST(ParseTableRows, HooksEndAndSkipLinesAndSeeTheContextBeforeTheLine) {
  ParserConfig config;
  config.stop_rules = {FooterKeyword{{"TOTAL"}}};
  const auto page = page_of_rows({entry("01/15", "COFFEE", "4.50"),
                                  {{"TOTAL FEES", 90, 200}},
                                  {{"ADVERT", 90, 200}},
                                  {{"TOTAL SKIPPED", 90, 200}},
                                  entry("01/16", "RENT", "950.00")});

  TextHooks hooks;
  // Answers only for this line; every other line gets no hook opinion on ending.
  hooks.table_end = {{"TOTAL FEES", false}};
  hooks.skip = {{"ADVERT", true}, {"TOTAL SKIPPED", true}};
  auto columns = statement_columns();
  log::Capture capture;
  auto result = parse_table_rows_with_end(page, 0, columns, &hooks, config, nullptr);
  // A false answer lets the footer line through; the stop rules come before the skip.
  EXPECT_EQ(texts(result.rows), (std::vector<std::string>{"01/15 COFFEE 4.50", "TOTAL FEES"}));
  EXPECT_EQ(result.end_line, 3u);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ::testing::Contains("Skipping line 2 (hook): ADVERT"));
  ASSERT_EQ(hooks.seen.size(), 4u);
  EXPECT_FALSE(hooks.seen[0].second.prev_y);
  EXPECT_FLOAT_EQ(*hooks.seen[1].second.prev_y, page.lines[0].center_y);
  EXPECT_FLOAT_EQ(*hooks.seen[3].second.prev_y, page.lines[2].center_y);

  // Reuses the same columns and hooks: now the hook alone ends the table at ADVERT, with no stop
  // rules left.
  hooks.table_end = {{"ADVERT", true}};
  hooks.seen.clear();
  config.stop_rules.clear();
  result = parse_table_rows_with_end(page, 0, columns, &hooks, config, nullptr);
  EXPECT_EQ(result.end_line, 2u);
}

// One line that puts `chunk` across the Description/Amount boundary at 300.
layout::PageLayout straddling_page(const Cell& chunk) {
  return page_of_rows({{{"01/15", 10, 40}, {"COFFEE", 90, 130}, chunk},
                       {{"01/16", 10, 40}, {"TEA", 90, 130}, {"5.00", 292, 330}}});
}

TEST(ParseTableRows, TypedChunkMovesTheBoundaryInTheCallersColumns) {
  // The header's description cell reaches 295, so 289 lies outside the anchors' range.
  const auto header = header_of({{"DATE", 10, 40}, {"DESCRIPTION", 90, 295}, {"AMOUNT", 340, 390}});
  auto columns = statement_columns();
  log::Capture capture;
  // The word at 290-330 has 10 points in Description and 30 in Amount, so it goes right and the
  // boundary must move to its left edge less one, 289. That lies outside the header's range (295,
  // 340), yet the move is made and tagged as a typed override. Only the Description/Amount
  // boundary moves in the caller's vector; Date stays at 80.
  const auto result = parse_table_rows_with_end(straddling_page({"1,234.56", 290, 330}), 0, columns,
                                                nullptr, ParserConfig{}, &header);
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.rows[0].cells.at(ColumnType::Amount), "1,234.56");
  EXPECT_EQ(result.rows[0].cells.at(ColumnType::Description), "COFFEE");
  EXPECT_EQ(result.rows[1].cells.at(ColumnType::Amount), "5.00");
  EXPECT_FLOAT_EQ(columns[1].x_end, 289.0f);
  EXPECT_FLOAT_EQ(columns[2].x_start, 289.0f);
  EXPECT_FLOAT_EQ(columns[0].x_end, 80.0f);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTableTarget),
              ElementsAre("Boundary crossing: word '1,234.56' (290.0-330.0), target=right, "
                          "required=289.0, valid=(295.0, 340.0)"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              ElementsAre("Adjusted boundary between Description and Amount: 300.0 -> 289.0 "
                          "(word: '1,234.56') [typed override]"));
  // The second line no longer straddles the moved boundary.
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Line 0 has 1 crossings, trying adjustment: 01/15 COFFEE 1,234.56",
                          "Line 0 is valid first row after adjustment: 01/15 COFFEE 1,234.56",
                          "Line 1 is valid data row: 01/16 TEA 5.00"));
}

TEST(ParseTableRows, UntypedChunkGoesToTheColumnHoldingMoreOfIt) {
  struct Case {
    const char* name;
    float x0;
    float x1;
    const char* target;
    float boundary;
  };
  // Overlap decides the side. At 250-320 there are 50 points left of 300 and 20 right, so it goes
  // left and the boundary moves to the right edge plus one, 321. 280-320 splits 20 and 20, and the
  // tie goes left. 290-330 goes right, to 290 less one, 289.
  const std::vector<Case> cases = {
      {"left", 250, 320, "left", 321.0f},
      {"tie goes left", 280, 320, "left", 321.0f},
      {"right", 290, 330, "right", 289.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = statement_columns();
    log::Capture capture;
    const auto page =
        page_of_rows({{{"01/15", 10, 40}, {"COFFEE", 90, 130}, {"MARKET", c.x0, c.x1}}});
    parse_table_rows_with_end(page, 0, columns, nullptr, ParserConfig{}, nullptr);
    EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
                ::testing::Contains(
                    fmt::format("Adjusted boundary between Description and Amount: 300.0 -> {:.1f} "
                                "(word: 'MARKET')",
                                c.boundary)));
    // Without anchors the range is open to the largest float.
    EXPECT_THAT(capture.messages(log::Level::Trace, kTableTarget),
                ::testing::Contains(fmt::format(
                    "Boundary crossing: word 'MARKET' ({:.1f}-{:.1f}), target={}, "
                    "required={:.1f}, valid=(0.0, {:.1f})",
                    c.x0, c.x1, c.target, c.boundary, std::numeric_limits<float>::max())));
  }
}

TEST(ParseTableRows, AdjustedLineIsJudgedAgainWithTheMovedBoundary) {
  const std::vector<Cell> straddling_word = {{"MARKETPLACE", 250, 320}};
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> rows;
    std::size_t line;
    log::Level level;
    const char* verdict;
    std::size_t accepted;
    float boundary;
  };
  // MARKETPLACE at 250-320 moves the boundary to 321. After a dated first row the re-judged line
  // is a continuation and the move stays; with no first row yet the line is passed over and the
  // boundary returns to 300.
  const std::vector<Case> cases = {
      {"continuation",
       {entry("01/15", "COFFEE", "4.50"), straddling_word},
       1,
       log::Level::Trace,
       "is continuation after adjustment",
       2,
       321.0f},
      // A line passed over before the first row takes its move back.
      {"no first row yet",
       {straddling_word},
       0,
       log::Level::Trace,
       "passed over before the first row",
       0,
       300.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = statement_columns();
    log::Capture capture;
    const auto result = parse_table_rows_with_end(page_of_rows(c.rows), 0, columns, nullptr,
                                                  ParserConfig{}, nullptr);
    EXPECT_FLOAT_EQ(columns[1].x_end, c.boundary);
    EXPECT_FLOAT_EQ(columns[2].x_start, c.boundary);
    EXPECT_THAT(capture.messages(c.level, kTarget),
                ::testing::Contains(fmt::format("Line {} {}: MARKETPLACE", c.line, c.verdict)));
    ASSERT_EQ(result.rows.size(), c.accepted);
    if (c.accepted > 0) {
      EXPECT_TRUE(result.rows.back().is_continuation);
    }
  }
}

TEST(ParseTableRows, TitleAcrossTheColumnsOfACarriedPageLosesNoRow) {
  // The page's title straddles Date and Description; moving the boundary to its left edge would
  // push every date below it into Description.
  auto columns = statement_columns();
  const auto page = page_of_rows({{{"ACME BANK  CHECKING STATEMENT", 10, 250}},
                                  entry("02/01", "COFFEE", "4.50"),
                                  entry("02/02", "RENT", "900.00"),
                                  entry("02/03", "TEA", "3.00")},
                                 1);
  log::Capture capture;
  // The title at 10-250 lies mostly right of 80, so the boundary is moved to 9 and logged, then
  // taken back when the line is passed over. The columns end up as they started, and each dated
  // row keeps its Date cell.
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, ParserConfig{}, nullptr);
  EXPECT_EQ(columns, statement_columns());
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              ::testing::Contains("Adjusted boundary between Date and Description: 80.0 -> 9.0 "
                                  "(word: 'ACME BANK  CHECKING STATEMENT')"));
  ASSERT_EQ(result.rows.size(), 3u);
  for (const auto& row : result.rows) {
    EXPECT_TRUE(row.cells.contains(ColumnType::Date)) << row.line.text();
  }
  EXPECT_EQ(result.rows[2].cells.at(ColumnType::Description), "TEA");
}

TEST(ParseTableRows, UnresolvableCrossingsMakeASpecialLine) {
  const auto header = header_of(kHeaderCells);
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    std::string reason;
  };
  // A word at 60-350 covers Date, Description and Amount, and only neighbouring columns can share
  // a moved boundary.
  const std::vector<Case> cases = {
      {"three columns",
       {{"01/15", 10, 40}, {"A VERY LONG WORD", 60, 350}},
       "Cannot adjust crossing spanning columns 0 to 2 (non-adjacent)"},
      // Mostly in Description: the boundary would go to 351, right of the amount anchor at 340.
      {"outside the anchors",
       {{"01/15", 10, 40}, {"MARKETPLACE", 200, 350}},
       "Cannot adjust boundary: required 351.0 outside valid range (160.0, 340.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto columns = statement_columns();
    log::Capture capture;
    const auto result = parse_table_rows_with_end(page_of_rows({kHeaderCells, c.cells}), 1, columns,
                                                  nullptr, ParserConfig{}, &header);
    EXPECT_THAT(result.rows, IsEmpty());
    EXPECT_EQ(columns, statement_columns());
    EXPECT_THAT(capture.messages(log::Level::Trace, kTableTarget), ::testing::Contains(c.reason));
    const auto trace = capture.messages(log::Level::Trace, kTarget);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "Line 1 is special row (crossings can't be resolved): " +
                                page_of_rows({c.cells}).lines[0].text());
    EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
                ElementsAre("Entered recovery mode, fail_count=1"));
  }
}

TEST(ParseTableRows, BoundaryNeverMovesPastAColumnsFarEdge) {
  // A narrow Amount column; the word lies mostly in Description and runs past Amount's end, so
  // the boundary would go to 341, beyond the column.
  std::vector<ColumnDef> columns = {ColumnDef::create(0, 80, 40, ColumnType::Date),
                                    ColumnDef::create(80, 300, 190, ColumnType::Description),
                                    ColumnDef::create(300, 330, 315, ColumnType::Amount)};
  const auto before = columns;
  const auto page = page_of_rows({{{"01/15", 10, 40}, {"MARKETPLACE", 200, 340}},
                                  {{"01/16", 10, 40}, {"TEA", 90, 130}, {"5.00", 305, 325}}});
  log::Capture capture;
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, ParserConfig{}, nullptr);
  EXPECT_EQ(columns, before);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTableTarget),
              ::testing::Contains(
                  "Cannot adjust boundary: required 341.0 outside valid range (80.0, 330.0)"));
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].cells.at(ColumnType::Amount), "5.00");
}

TEST(ParseTableRows, MovedBoundaryCarriesOverToTheNextPage) {
  auto columns = statement_columns();
  // The first call moves Amount's start to 289 in columns, and the second call reuses that vector.
  parse_table_rows_with_end(straddling_page({"1,234.56", 290, 330}), 0, columns, nullptr,
                            ParserConfig{}, nullptr);
  ASSERT_FLOAT_EQ(columns[2].x_start, 289.0f);
  // On the next page a chunk at 292-298 now falls into Amount and so is no crossing.
  const auto next = page_of_rows({{{"01/17", 10, 40}, {"TEA", 90, 130}, {"2.00", 292, 298}}}, 1);
  const auto result = parse_table_rows_with_end(next, 0, columns, nullptr, ParserConfig{}, nullptr);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].cells.at(ColumnType::Amount), "2.00");
}

TEST(ParseTableRows, EmptyColumnListGivesNoRows) {
  const auto page =
      page_of_rows({entry("01/15", "COFFEE", "4.50"), entry("01/16", "RENT", "9.00")});
  std::vector<ColumnDef> columns;
  log::Capture capture;
  // With no columns no line yields a row and nothing ends the table; page index 0 is logged as
  // page 1.
  const auto result = parse_table_rows_with_end(page, 0, columns, nullptr, ParserConfig{}, nullptr);
  EXPECT_THAT(result.rows, IsEmpty());
  EXPECT_FALSE(result.end_line);
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Parsed 0 rows from page 1"));
}

}  // namespace
}  // namespace corvelle::parser::generic
