/*
 * Checks the row stage of table parsing: assign_words_to_columns turns a line into a RawRow keyed
 * by column type, detect_boundary_crossings finds chunks lying over two neighbouring columns,
 * validate_data_row and validate_first_data_row judge rows against locale date patterns,
 * is_continuation_candidate spots description-only lines, and record_anchors_from_row notes where
 * dates and amounts were printed. column() builds columns centred between their edges,
 * statement_columns gives a five-column layout and row_of wraps a cell map in a RawRow. Trace and
 * debug messages are read back from log::Capture under kTarget.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "corvelle/core/log.hpp"
#include "corvelle/parser/table_rows.hpp"
#include "layout_builders.hpp"

namespace corvelle::parser::table {
namespace {

using testing::line_at;

// Log target the tests read messages back under; it must equal the parser's target for the message
// checks to see anything.
constexpr std::string_view kTarget = "corvelle::parser::table";

// The date patterns of a US statement.
const std::vector<std::string> kUsDates = {"MM/dd/yyyy", "MM/dd/yy", "MM/dd"};

// The third argument is the midpoint of the edges, so column(80, 300, ...) has centre 190.
ColumnDef column(float x_start, float x_end, ColumnType type) {
  return ColumnDef::create(x_start, x_end, (x_start + x_end) / 2, type);
}

// Date 0-80, Description 80-300, Debit 300-400, Credit 400-500, Balance 500-600.
std::vector<ColumnDef> statement_columns() {
  return {column(0, 80, ColumnType::Date), column(80, 300, ColumnType::Description),
          column(300, 400, ColumnType::Debit), column(400, 500, ColumnType::Credit),
          column(500, 600, ColumnType::Balance)};
}

// The line is a placeholder 'x', which appears in logged line text, and row_index appears in logs
// as 'Row N'.
RawRow row_of(std::map<ColumnType, std::string> cells, std::uint32_t row_index = 0) {
  return RawRow{std::move(cells), line_at(100, {{"x", 0, 10}}), 0, row_index, false, {}};
}

TEST(AssignWordsToColumns, JoinsChunksPerColumnAndKeepsTheWholeLine) {
  const auto line = line_at(100, {{"01/15", 10, 40},
                                  {"COFFEE", 90, 130},
                                  {"SHOP", 135, 160},
                                  {"12.00", 410, 440},
                                  {"CR", 445, 460},
                                  {"note", 700, 720}});
  // COFFEE and SHOP fall in Description (80-300) and join with a space, as do 12.00 and CR in
  // Credit (400-500); the two numbers after the columns are the page and the row index.
  const RawRow row = assign_words_to_columns(line, statement_columns(), 2, 7);
  const std::map<ColumnType, std::string> expected = {{ColumnType::Date, "01/15"},
                                                      {ColumnType::Description, "COFFEE SHOP"},
                                                      {ColumnType::Credit, "12.00 CR"}};
  EXPECT_EQ(row.cells, expected);
  EXPECT_EQ(row.line.chunks.size(), 6u);  // "note" lies beyond every column
  EXPECT_EQ(row.page, 2u);
  EXPECT_EQ(row.row_index, 7u);
  EXPECT_FALSE(row.is_continuation);
}

TEST(AssignWordsToColumns, TouchingEdgesDoNotOverlapAndTiesGoRight) {
  const auto columns = statement_columns();
  // Right edge at the Debit column's start: Description only.
  EXPECT_EQ(assign_words_to_columns(line_at(0, {{"A", 280, 300}}), columns, 0, 0).cells,
            (std::map<ColumnType, std::string>{{ColumnType::Description, "A"}}));
  // 10 points in each of Debit and Credit: the right-hand one.
  EXPECT_EQ(assign_words_to_columns(line_at(0, {{"5.00", 390, 410}}), columns, 0, 0).cells,
            (std::map<ColumnType, std::string>{{ColumnType::Credit, "5.00"}}));
}

TEST(AssignWordsToColumns, ColumnsOfOneTypeShareACell) {
  const std::vector<ColumnDef> columns = {column(0, 100, ColumnType::Description),
                                          column(100, 200, ColumnType::Amount),
                                          column(200, 300, ColumnType::Description)};
  // Description is listed twice; words from both columns land in the one Description cell, joined
  // left to right with a space.
  const auto row = assign_words_to_columns(
      line_at(0, {{"LEFT", 10, 50}, {"1.00", 120, 150}, {"RIGHT", 210, 250}}), columns, 0, 0);
  EXPECT_EQ(row.cells.at(ColumnType::Description), "LEFT RIGHT");
}

TEST(AssignWordsToColumns, WithoutColumnsTheRowIsEmpty) {
  const auto row = assign_words_to_columns(line_at(0, {{"01/15", 10, 40}}), {}, 0, 0);
  EXPECT_TRUE(row.cells.empty());
  // A row with no cells validates as Empty, whatever its line holds.
  EXPECT_EQ(validate_data_row(row, kUsDates), RowValidation::Empty);
}

TEST(DetectBoundaryCrossings, CrossingsAndTheirSuggestedTypes) {
  const std::vector<ColumnDef> columns = {
      column(0, 100, ColumnType::Description), column(100, 160, ColumnType::PostDate),
      column(160, 260, ColumnType::Reference), column(260, 330, ColumnType::Debit),
      column(330, 400, ColumnType::Credit)};
  // Each case is one chunk, and first and last are the column indices it spans. A date suggests
  // the date column it touches and an amount the amount column, so 1,234.56 at 320-350 suggests
  // Debit though Credit holds 20 of its points and Debit only 10; an amount touching no amount
  // column suggests generic Amount, and plain text suggests nothing.
  const struct {
    layout::TextChunk chunk;
    std::size_t first;
    std::size_t last;
    std::optional<ColumnType> suggested;
  } cases[] = {
      {{"01/15", {90, 0, 120, 10}}, 0, 1, ColumnType::PostDate},
      {{"01/15", {150, 0, 170, 10}}, 1, 2, ColumnType::PostDate},
      {{"1,234.56", {320, 0, 350, 10}}, 3, 4, ColumnType::Debit},
      {{"1,234.56", {250, 0, 270, 10}}, 2, 3, ColumnType::Debit},
      {{"Coffee shop", {80, 0, 120, 10}}, 0, 1, std::nullopt},
      {{"12.00", {90, 0, 120, 10}}, 0, 1, ColumnType::Amount},
      {{"1,234.56", {90, 0, 170, 10}}, 0, 2, std::nullopt},  // three columns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", c.chunk.text, c.chunk.bbox.x0));
    // Each single chunk yields exactly one crossing.
    const auto crossings = detect_boundary_crossings({c.chunk}, columns);
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_EQ(crossings[0].first_column, c.first);
    EXPECT_EQ(crossings[0].last_column, c.last);
    EXPECT_EQ(crossings[0].suggested_type, c.suggested);
  }
  // Over Description and Reference (not PostDate): a date suggests the generic type.
  const auto generic = detect_boundary_crossings(
      {{"01/15", {90, 0, 110, 10}}},
      {column(0, 100, ColumnType::Description), column(100, 200, ColumnType::Reference)});
  ASSERT_EQ(generic.size(), 1u);
  EXPECT_EQ(generic[0].suggested_type, ColumnType::Date);
  // Overlaps are the lengths shared with each column: 90-100 in Description and 100-110 in
  // Reference, 10 points each.
  EXPECT_FLOAT_EQ(generic[0].first_overlap, 10.0f);
  EXPECT_FLOAT_EQ(generic[0].last_overlap, 10.0f);
}

TEST(DetectBoundaryCrossings, ChunksInsideOneColumnOrOverDistantColumnsAreNoCrossing) {
  // The same type twice, not neighbours in the list: the middle column starts further right.
  const std::vector<ColumnDef> columns = {column(0, 100, ColumnType::Description),
                                          column(300, 400, ColumnType::Amount),
                                          column(90, 200, ColumnType::Reference)};
  // AB at 95-105 overlaps Description (to 100) and Reference (from 90), the first and third
  // columns in the list, yet yields no crossing; at 10-50 it lies inside Description alone.
  EXPECT_TRUE(detect_boundary_crossings({{"AB", {95, 0, 105, 10}}}, columns).empty());
  EXPECT_TRUE(detect_boundary_crossings({{"AB", {10, 0, 50, 10}}}, columns).empty());
}

TEST(ValidateDataRow, DateCellsAreTestedBeforeAmountCells) {
  log::Capture capture;
  // Neither cell holds its type, but only the Date failure is logged: date cells are checked
  // first, and checking stops at the first mismatch.
  const auto row = row_of({{ColumnType::Date, "Opening"}, {ColumnType::Amount, "abc"}}, 3);
  EXPECT_EQ(validate_data_row(row, kUsDates), RowValidation::TypeMismatch);
  EXPECT_EQ(
      capture.messages(log::Level::Trace, kTarget),
      std::vector<std::string>{"Row 3 type mismatch: Date column contains non-date 'Opening'"});
}

TEST(ValidateDataRow, Outcomes) {
  log::Capture capture;
  // Description and Reference text is not checked, and the bracketed (12.00) counts as an amount.
  EXPECT_EQ(validate_data_row(row_of({{ColumnType::Date, "01/15"},
                                      {ColumnType::Description, "Anything at all"},
                                      {ColumnType::Reference, "not checked"},
                                      {ColumnType::Debit, "(12.00)"}}),
                              kUsDates),
            RowValidation::Valid);
  // A Balance cell holding text fails as a non-amount.
  EXPECT_EQ(validate_data_row(row_of({{ColumnType::Balance, "TOTAL"}}, 4), kUsDates),
            RowValidation::TypeMismatch);
  // A blank date cell is skipped rather than failed.
  EXPECT_EQ(validate_data_row(row_of({{ColumnType::PostDate, " "}}), kUsDates),
            RowValidation::Valid);
  // Only row 4 logs; rows that pass log nothing at trace level.
  EXPECT_EQ(
      capture.messages(log::Level::Trace, kTarget),
      std::vector<std::string>{"Row 4 type mismatch: Balance column contains non-amount 'TOTAL'"});
}

// A date cell with the shape of one of the locale's dates but no date in it is a row when the
// line has an amount, so that it is left out with a warning rather than unseen; without an amount,
// or with text of another shape, it stays a line of another kind.
TEST(ValidateDataRow, DateShapedCellsOnLinesWithAnAmount) {
  const std::vector<std::string> german = {"dd.MM.yyyy", "dd.MM.yy", "dd.MM", "d. MMMM yyyy"};
  const std::vector<std::string> british = {"dd/MM/yyyy",  "dd/MM/yy",   "dd/MM",
                                            "d MMMM yyyy", "d MMM yyyy", "yyyy-MM-dd"};
  // Day 32, month 13, day 00 and unknown month words such as Foo still fit a pattern's shape, so
  // with an amount they are Valid; a Balance figure does not count as the amount, and a two-letter
  // month is too short for MMM.
  const struct {
    const std::vector<std::string>& patterns;
    std::map<ColumnType, std::string> cells;
    RowValidation expected;
  } cases[] = {
      {german,
       {{ColumnType::Date, "32.01.2024"}, {ColumnType::Amount, "-31,47"}},
       RowValidation::Valid},
      {german,
       {{ColumnType::Date, "15.13.2024"},
        {ColumnType::ValueDate, "15.13.2024"},
        {ColumnType::Amount, "18,20"}},
       RowValidation::Valid},
      {german,
       {{ColumnType::Date, "32. Foo 2024"}, {ColumnType::Amount, "-5,00"}},
       RowValidation::Valid},
      {british,
       {{ColumnType::Date, "12 Foo 2024"}, {ColumnType::Debit, "15.99"}},
       RowValidation::Valid},
      {british,
       {{ColumnType::Date, "00/05/2024"}, {ColumnType::Credit, "1.00"}},
       RowValidation::Valid},
      // No amount: a heading or a note, not a row.
      {german,
       {{ColumnType::Date, "32.01.2024"}, {ColumnType::Description, "Kartenzahlung"}},
       RowValidation::TypeMismatch},
      {german,
       {{ColumnType::Date, "32.01.2024"}, {ColumnType::Balance, "1.204,16"}},
       RowValidation::TypeMismatch},
      // Numbers of other shapes: a reference, a phone number, a month name too short.
      {british,
       {{ColumnType::Date, "Ref 2024"}, {ColumnType::Debit, "15.99"}},
       RowValidation::TypeMismatch},
      {british,
       {{ColumnType::Date, "0800 123 4567"}, {ColumnType::Debit, "15.99"}},
       RowValidation::TypeMismatch},
      {british,
       {{ColumnType::Date, "12 Fo 2024"}, {ColumnType::Debit, "15.99"}},
       RowValidation::TypeMismatch},
      // Another locale's shape.
      {british,
       {{ColumnType::Date, "32.01.2024"}, {ColumnType::Debit, "15.99"}},
       RowValidation::TypeMismatch},
      {german,
       {{ColumnType::Date, "00/05/2024"}, {ColumnType::Amount, "-5,00"}},
       RowValidation::TypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells.begin()->second);
    // Each case is run against its own locale's patterns, so the same text can pass with one list
    // and fail with the other.
    EXPECT_EQ(validate_data_row(row_of(c.cells), c.patterns), c.expected);
  }
}

TEST(ValidateFirstDataRow, NeedsADateAndADescriptionLikeCell) {
  log::Capture capture;
  // TransactionDate serves as the date and Reference as the description-like cell; this row passes
  // without any amount.
  EXPECT_TRUE(validate_first_data_row(
      row_of({{ColumnType::TransactionDate, "01/15"}, {ColumnType::Reference, "REF1"}})));
  RawRow no_general = row_of({{ColumnType::Date, "01/15"}, {ColumnType::Amount, "12.00"}});
  // The failure message quotes row.line, so the real text replaces the placeholder here; the next
  // row keeps 'x'.
  no_general.line = line_at(100, {{"01/15", 10, 40}, {"12.00", 400, 430}});
  EXPECT_FALSE(validate_first_data_row(no_general));
  // Description alone sets general but has neither date nor amount, so it fails.
  EXPECT_FALSE(validate_first_data_row(row_of({{ColumnType::Description, "RENT"}})));
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget),
            (std::vector<std::string>{
                "First row validation failed: date=true, amount=true, general=false - line: "
                "'01/15 12.00'",
                "First row validation failed: date=false, amount=false, general=true - line: "
                "'x'"}));
}

TEST(IsContinuationCandidate, DescriptionWithoutDateOrSignedAmount) {
  const struct {
    const char* name;
    std::map<ColumnType, std::string> cells;
    bool expected;
  } cases[] = {
      {"description and balance",
       {{ColumnType::Description, "MORE"}, {ColumnType::Balance, "1.00"}},
       true},
      {"description and debit",
       {{ColumnType::Description, "MORE"}, {ColumnType::Debit, "1.00"}},
       false},
      {"with a date", {{ColumnType::Description, "MORE"}, {ColumnType::ValueDate, "01/15"}}, false},
      {"blank description", {{ColumnType::Description, "  "}}, false},
      {"reference only", {{ColumnType::Reference, "REF"}}, false},
      {"blank amount", {{ColumnType::Description, "MORE"}, {ColumnType::Amount, " "}}, true},
      {"no cells", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_continuation_candidate(row_of(c.cells)), c.expected);
  }
}

TEST(RecordAnchorsFromRow, RecordsDatesAndAmountsWhereTheyWerePrinted) {
  // Total and 01/15 both sit in Date (0-80) but only 01/15 is a date; 45.00 falls in Debit, n/a in
  // Credit is no amount, and 5.00 at 700 lies outside every column, so only Date and Debit get
  // anchors.
  const auto line = line_at(100, {{"Total", 10, 40},
                                  {"01/15", 45, 75},
                                  {"RENT", 90, 120},
                                  {"45.00", 330, 360},
                                  {"n/a", 420, 440},
                                  {"5.00", 700, 720}});
  AnchorMap anchors;
  // A header anchor is already present; the new date anchor is appended after it rather than
  // replacing it.
  anchors[ColumnType::Date].push_back({0, 1, ColumnType::Date, AnchorSource::Header});
  record_anchors_from_row(line.chunks, statement_columns(), anchors);
  ASSERT_EQ(anchors.size(), 2u);
  ASSERT_EQ(anchors[ColumnType::Date].size(), 2u);
  // Anchors take the chunk's own x range, 45 for the date and 330-360 for 45.00, not the column's
  // edges.
  EXPECT_EQ(anchors[ColumnType::Date][1].x_start, 45.0f);
  EXPECT_EQ(anchors[ColumnType::Date][1].source, AnchorSource::DateCell);
  ASSERT_EQ(anchors[ColumnType::Debit].size(), 1u);
  EXPECT_EQ(anchors[ColumnType::Debit][0].x_start, 330.0f);
  EXPECT_EQ(anchors[ColumnType::Debit][0].x_end, 360.0f);
  EXPECT_EQ(anchors[ColumnType::Debit][0].column_type, ColumnType::Debit);
  EXPECT_EQ(anchors[ColumnType::Debit][0].source, AnchorSource::AmountCell);
}

}  // namespace
}  // namespace corvelle::parser::table
