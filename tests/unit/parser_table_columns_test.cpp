/*
 * Unit tests for the table parser's column finding. derive_columns_from_header turns a HeaderInfo
 * (a line of cells plus keyword/type pairs) into ordered ColumnDef ranges. cluster_positions joins
 * horizontal spans. infer_columns_from_data builds columns from the cells of data lines, completed
 * by any header columns it is given. The helpers build headers and data lines from Cell text and x
 * ranges, and a log::Capture records the messages logged under kTarget, so tests check both the
 * ranges and the trace and debug text. A capture sees only messages logged after it is
 * constructed, so each one is created just before the calls it inspects.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvelle/core/log.hpp"
#include "corvelle/parser/table_columns.hpp"
#include "layout_builders.hpp"

namespace corvelle::parser::table {
namespace {

using testing::Cell;
using testing::line_at;
using testing::page_of;

// Log target that capture.messages filters on; messages logged under any other target are not
// compared.
constexpr std::string_view kTarget = "corvelle::parser::table";
constexpr float kPageWidth = 612.0f;  // points, a US Letter page

// A header line of `cells`, each typed as given (keyword = the cell text upper-cased), and of
// the `untyped` words among them.
HeaderInfo header_of(const std::vector<std::pair<Cell, ColumnType>>& typed,
                     const std::vector<Cell>& untyped = {}) {
  // Untyped words go on the line so they occupy space between headings, but they get no keyword,
  // so they never become columns themselves.
  std::vector<Cell> cells = untyped;
  std::vector<std::pair<std::string, ColumnType>> columns;
  for (const auto& [cell, type] : typed) {
    cells.push_back(cell);
    columns.emplace_back(cell.text, type);
  }
  // The cells are sorted left to right the way a printed header reads, while the keyword list
  // keeps the order given, so a test can list headings right to left and still check the
  // centre-based sorting.
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.x0 < b.x0; });
  // Each typed cell's own text is its keyword, so the keyword is found in that cell; the header
  // line sits at y 40.
  return HeaderInfo::create(0, line_at(40, cells), std::move(columns));
}

// Reduces columns to their types, so that order and classification can be compared in a single
// EXPECT_EQ.
std::vector<ColumnType> types_of(const std::vector<ColumnDef>& columns) {
  std::vector<ColumnType> types;
  for (const auto& c : columns) {
    types.push_back(c.column_type);
  }
  return types;
}

void expect_range(const ColumnDef& column, ColumnType type, float x_start, float x_end) {
  // Tags any failure with the column type's name, because several columns are checked in sequence.
  SCOPED_TRACE(locale::to_string(type));
  EXPECT_EQ(column.column_type, type);
  EXPECT_FLOAT_EQ(column.x_start, x_start);
  EXPECT_FLOAT_EQ(column.x_end, x_end);
}

TEST(DeriveColumnsFromHeader, BoundariesLeanTowardsShortColumns) {
  log::Capture capture;
  const auto columns =
      derive_columns_from_header(header_of({{{"DATE", 40, 70}, ColumnType::Date},
                                            {{"DESCRIPTION", 100, 180}, ColumnType::Description},
                                            {{"AMOUNT", 400, 440}, ColumnType::Amount},
                                            {{"BALANCE", 480, 530}, ColumnType::Balance}}),
                                 "en_US", kPageWidth);
  ASSERT_EQ(columns.size(), 4u);
  // Date 40-70 (short) next to Description 100-180 (long): the boundary lies 5 points past the
  // short heading, 70 + 5 = 75, leaving the gap to the long column. The first column starts at 0.
  expect_range(columns[0], ColumnType::Date, 0, 75);
  // Description to Amount (short) 400-440: the boundary is 5 points before the short heading, 400
  // - 5 = 395.
  expect_range(columns[1], ColumnType::Description, 75, 395);
  // Between two short columns the boundary is the middle of the gap: (440 + 480) / 2 = 460.
  expect_range(columns[2], ColumnType::Amount, 395, 460);
  // The last Balance column ends 15 points past its heading, 530 + 15 = 545, well short of the
  // page width.
  expect_range(columns[3], ColumnType::Balance, 460, 545);
  // The centre is the middle of the heading cell, not of the derived range: (100 + 180) / 2 = 140,
  // while the range is 75-395.
  EXPECT_FLOAT_EQ(columns[1].center, 140);
  // The test expects flag set on the Description column and clear on the Balance column.
  EXPECT_TRUE(columns[1].flag);
  EXPECT_FALSE(columns[3].flag);
  // One trace line is logged for each adjacent pair, left to right, naming each side's class and
  // both heading ranges.
  EXPECT_EQ(capture.messages(log::Level::Trace, kTarget),
            (std::vector<std::string>{
                "Boundary between Date(short) and Description(long): 75.0 (headers 40.0-70.0 and "
                "100.0-180.0)",
                "Boundary between Description(long) and Amount(short): 395.0 (headers "
                "100.0-180.0 and 400.0-440.0)",
                "Boundary between Amount(short) and Balance(short): 460.0 (headers 400.0-440.0 "
                "and 480.0-530.0)"}));
  // A single debug summary lists every derived column with its final range.
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget),
            std::vector<std::string>{
                "Derived 4 columns: [(Date, 0.0, 75.0), (Description, 75.0, 395.0), (Amount, "
                "395.0, 460.0), (Balance, 460.0, 545.0)]"});
}

// The last column reaches past its heading by its class's margin; a last Description column,
// whose texts run on past their heading, as far as the page's right edge.
TEST(DeriveColumnsFromHeader, LastColumnMarginByClassAndSortingByCentre) {
  const struct {
    const char* name;
    ColumnType last;
    float page_width;
    float x_end;
  } cases[] = {
      {"description on a letter page", ColumnType::Description, 612, 607},
      {"description on a landscape A4 page", ColumnType::Description, 842, 837},
      {"description near the page's edge", ColumnType::Description, 320, 350},
      {"reference", ColumnType::Reference, 612, 350},
      {"type", ColumnType::TransactionType, 612, 350},
      {"balance", ColumnType::Balance, 612, 315},
  };
  // Heading 100-300. Reference and TransactionType end 50 points past it (350) and Balance 15
  // points past it (315). A Description runs to the page width minus 5 (612 to 607, 842 to 837),
  // but never ends before heading + 50: on a 320-point page it ends at 350, not 315.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Listed right to left: sorted by centre before the boundaries are placed.
    const auto columns = derive_columns_from_header(
        header_of({{{"LAST", 100, 300}, c.last}, {{"DATE", 10, 40}, ColumnType::Date}}), "en_US",
        c.page_width);
    // Date 10-40 comes out first even though it was listed second, so the columns are sorted by
    // centre.
    ASSERT_EQ(types_of(columns), (std::vector<ColumnType>{ColumnType::Date, c.last}));
    EXPECT_FLOAT_EQ(columns[1].x_end, c.x_end);
  }
}

TEST(DeriveColumnsFromHeader, RepeatedCellsMergeWithinTheirTypeDistance) {
  log::Capture capture;
  // Different headings of one type close together are one column.
  const auto dates =
      derive_columns_from_header(header_of({{{"DATE", 40, 70}, ColumnType::Date},
                                            {{"POSTED", 110, 140}, ColumnType::Date},
                                            {{"DESCRIPTION", 200, 300}, ColumnType::Description}}),
                                 "en_US", kPageWidth);
  // DATE 40-70 and POSTED 110-140 are 40 points apart and become one Date column spanning 40-140,
  // with centre (40 + 140) / 2 = 90.
  EXPECT_EQ(types_of(dates), (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description}));
  EXPECT_FLOAT_EQ(dates[0].center, 90);
  // The merge is logged before any boundary, so it is the first trace message.
  EXPECT_EQ(capture.messages(log::Level::Trace, kTarget).front(),
            "Merged overlapping Date columns: new range 40.0-140.0");

  const auto descriptions =
      derive_columns_from_header(header_of({{{"DETAILS", 100, 150}, ColumnType::Description},
                                            {{"MORE", 160, 200}, ColumnType::Description}}),
                                 "en_US", kPageWidth);
  // Two Description headings only 10 points apart still stay two columns, unlike the Date headings
  // 40 points apart above.
  EXPECT_EQ(descriptions.size(), 2u);
}

// A header repeating a heading prints one column under each: the n-th keyword of a text takes
// the n-th cell (or occurrence inside the line) of that text, and the two are not merged.
TEST(DeriveColumnsFromHeader, RepeatedHeadingTakesOneCellPerOccurrence) {
  const struct {
    const char* name;
    std::vector<Cell> cells;
    std::vector<std::pair<std::string, ColumnType>> keywords;
    std::vector<ColumnType> types;
    std::vector<float> centres;
  } cases[] = {
      {"sale and post date",
       {{"DATE", 40, 60}, {"DATE", 84, 104}, {"DESCRIPTION", 130, 190}, {"AMOUNT", 530, 570}},
       {{"DATE", ColumnType::Date},
        {"DATE", ColumnType::Date},
        {"DESCRIPTION", ColumnType::Description},
        {"AMOUNT", ColumnType::Amount}},
       {ColumnType::TransactionDate, ColumnType::PostDate, ColumnType::Description,
        ColumnType::Amount},
       {50, 94, 160, 550}},
      {"money out and money in",
       {{"MONEY", 300, 330}, {"MONEY", 400, 430}},
       {{"MONEY", ColumnType::Debit}, {"MONEY", ColumnType::Credit}},
       {ColumnType::Debit, ColumnType::Credit},
       {315, 415}},
      {"occurrences inside one cell",
       {{"abab", 0, 40}},
       {{"AB", ColumnType::Reference}, {"AB", ColumnType::Reference}},
       {ColumnType::Reference, ColumnType::Reference},
       {10, 30}},
      {"more keywords than places",
       {{"DATE", 40, 60}},
       {{"DATE", ColumnType::Date}, {"DATE", ColumnType::Date}},
       {ColumnType::Date},
       {50}},
  };
  // Keywords may repeat here, so HeaderInfo::create is called directly rather than through
  // header_of.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // First case: two generic DATE keywords land on cells 40-60 and 84-104, only 24 points apart.
    // They are not merged, and en_US names them TransactionDate and PostDate. In "abab" (0-40)
    // each letter is estimated at 10 points, so the two "AB" matches sit at 0-20 and 20-40, with
    // centres 10 and 30. A second DATE keyword with no second DATE cell is dropped.
    const auto columns = derive_columns_from_header(
        HeaderInfo::create(0, line_at(0, c.cells), c.keywords), "en_US", kPageWidth);
    EXPECT_EQ(types_of(columns), c.types);
    std::vector<float> centres;
    for (const auto& column : columns) {
      centres.push_back(column.center);
    }
    // Centres are compared exactly, so a change in the per-character estimate shows up here.
    EXPECT_EQ(centres, c.centres);
  }
}

// "Payment type and details" split into a TransactionType and a Description cell is one
// free-text column: descriptions printed from under "Payment type" belong to it, however far
// apart letter spacing and the words between set the two cells. A Type column set apart from
// the description is a column of its own.
TEST(DeriveColumnsFromHeader, TransactionTypeJoinsADescriptionOnlyAsPartOfItsHeading) {
  const struct {
    const char* name;
    std::vector<std::pair<Cell, ColumnType>> cells;
    std::vector<Cell> untyped;
    std::vector<ColumnType> types;
    float description_start;  // the Description column reaches this far left
    float description_end;    // and this far right
  } cases[] = {
      {"letter-spaced words of one heading, an untyped word between the cells",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"T Y P E", 136, 152}, ColumnType::TransactionType},
        {{"DE T AILS", 171, 196}, ColumnType::Description},
        {{"PAID O UT", 330, 370}, ColumnType::Debit}},
       {{"PAY M E NT", 100, 133}, {"AND", 155, 168}},
       {ColumnType::Date, ColumnType::Description, ColumnType::Debit},
       65,
       325},
      {"a word between, then a clear gap before the description",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"TYPE", 80, 100}, ColumnType::TransactionType},
        {{"DESCRIPTION", 150, 230}, ColumnType::Description},
        {{"AMOUNT", 400, 440}, ColumnType::Amount}},
       {{"CODE", 104, 122}},
       {ColumnType::Date, ColumnType::TransactionType, ColumnType::Description, ColumnType::Amount},
       125,
       395},
      {"type left of the details",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"PAYMENT TYPE", 90, 150}, ColumnType::TransactionType},
        {{"AND DETAILS", 155, 210}, ColumnType::Description},
        {{"PAID OUT", 330, 370}, ColumnType::Debit}},
       {},
       {ColumnType::Date, ColumnType::Description, ColumnType::Debit},
       65,
       325},
      {"type right of the description",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"DESCRIPTION", 90, 170}, ColumnType::Description},
        {{"TYPE", 174, 194}, ColumnType::TransactionType},
        {{"AMOUNT", 400, 440}, ColumnType::Amount}},
       {},
       {ColumnType::Date, ColumnType::Description, ColumnType::Amount},
       65,
       395},
      {"type beside no description",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"TYPE", 90, 110}, ColumnType::TransactionType},
        {{"AMOUNT", 200, 240}, ColumnType::Amount},
        {{"DETAILS", 300, 340}, ColumnType::Description}},
       {},
       {ColumnType::Date, ColumnType::TransactionType, ColumnType::Amount, ColumnType::Description},
       245,
       607},
      {"type column apart, right of the description",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"DESCRIPTION", 90, 170}, ColumnType::Description},
        {{"TYPE", 300, 320}, ColumnType::TransactionType},
        {{"AMOUNT", 400, 440}, ColumnType::Amount}},
       {},
       {ColumnType::Date, ColumnType::Description, ColumnType::TransactionType, ColumnType::Amount},
       65,
       235},
      {"type column apart, left of the description",
       {{{"DATE", 40, 60}, ColumnType::Date},
        {{"TYPE", 80, 100}, ColumnType::TransactionType},
        {{"DESCRIPTION", 130, 210}, ColumnType::Description},
        {{"AMOUNT", 400, 440}, ColumnType::Amount}},
       {},
       {ColumnType::Date, ColumnType::TransactionType, ColumnType::Description, ColumnType::Amount},
       115,
       395},
  };
  // The first case joins through the untyped word AND, so the merged Description runs from Date's
  // 60 + 5 = 65 to Debit's 330 - 5 = 325. In the second, TYPE ends at 100 and a 28-point gap after
  // CODE separates it from DESCRIPTION at 150, so the boundary is the middle, (100 + 150) / 2 =
  // 125. The same middle rule gives 235 and 115 in the two "apart" cases. With no Description next
  // to it, TYPE stays alone, and the last DETAILS column runs from Amount's 240 + 5 = 245 to 612 -
  // 5 = 607.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto columns =
        derive_columns_from_header(header_of(c.cells, c.untyped), "en_GB", kPageWidth);
    ASSERT_EQ(types_of(columns), c.types);
    for (const auto& column : columns) {
      // Only the Description range is checked; a TransactionType joined into it no longer appears
      // in the column list.
      if (column.column_type == ColumnType::Description) {
        EXPECT_FLOAT_EQ(column.x_start, c.description_start);
        EXPECT_FLOAT_EQ(column.x_end, c.description_end);
      }
    }
  }
}

// A word space follows the heading's type, as wide as its letters with their spacing: headings
// a letter and a half apart in small type name columns of their own, while the same distance
// between larger letters, or the narrower gaps of small letter-spaced words, parts the words of
// one heading.
TEST(DeriveColumnsFromHeader, AWordSpaceBetweenHeadingsFollowsTheirLetters) {
  const struct {
    const char* name;
    std::vector<std::pair<Cell, ColumnType>> cells;
    std::vector<Cell> untyped;
    std::vector<ColumnType> types;
    float description_start;
  } cases[] = {
      {"letters 5 points wide, headings 8 points apart",
       {{{"DATE", 40, 62}, ColumnType::Date},
        {{"TYPE", 70, 92}, ColumnType::TransactionType},
        {{"DESCRIPTION", 142, 193}, ColumnType::Description},
        {{"MONEY OUT", 330, 375}, ColumnType::Debit},
        {{"MONEY IN", 420, 460}, ColumnType::Credit},
        {{"BALANCE", 510, 548}, ColumnType::Balance}},
       {{"CHANNEL", 100, 134}},
       {ColumnType::Date, ColumnType::TransactionType, ColumnType::Description, ColumnType::Debit,
        ColumnType::Credit, ColumnType::Balance},
       117},
      {"the same words twice as wide, headings 8 points apart",
       {{{"DATE", 40, 84}, ColumnType::Date},
        {{"TYPE", 92, 136}, ColumnType::TransactionType},
        {{"DESCRIPTION", 220, 322}, ColumnType::Description},
        {{"MONEY OUT", 400, 490}, ColumnType::Debit},
        {{"MONEY IN", 520, 600}, ColumnType::Credit},
        {{"BALANCE", 630, 706}, ColumnType::Balance}},
       {{"CHANNEL", 144, 212}},
       {ColumnType::Date, ColumnType::Description, ColumnType::Debit, ColumnType::Credit,
        ColumnType::Balance},
       88},
      {"small letter-spaced words 3.4 points apart",
       {{{"DATE", 50, 67}, ColumnType::Date},
        {{"T Y P E", 146.4f, 162.6f}, ColumnType::TransactionType},
        {{"DE T AILS", 183, 208}, ColumnType::Description},
        {{"PAID O UT", 350, 388}, ColumnType::Debit}},
       {{"PAY M E NT", 110, 143}, {"AND", 166, 179.6f}},
       {ColumnType::Date, ColumnType::Description, ColumnType::Debit},
       72},
  };
  // Case 1 has 5.5-point letters and 8-point gaps, so TYPE stays apart, and the Description starts
  // midway between TYPE's end and DESCRIPTION's start, (92 + 142) / 2 = 117; the untyped CHANNEL
  // is ignored. Case 2 doubles the letters with the same 8-point gaps, so TYPE joins, and the
  // start is midway between DATE's end and TYPE's start, (84 + 92) / 2 = 88. Case 3 has 3.4-point
  // gaps between small letter-spaced words, so they join, and the start is 67 + 5 = 72.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto columns =
        derive_columns_from_header(header_of(c.cells, c.untyped), "en_GB", kPageWidth);
    ASSERT_EQ(types_of(columns), c.types);
    // The Description is located by type, because TransactionType may or may not have been folded
    // into it.
    const auto description = std::find_if(columns.begin(), columns.end(), [](const ColumnDef& d) {
      return d.column_type == ColumnType::Description;
    });
    ASSERT_NE(description, columns.end());
    EXPECT_FLOAT_EQ(description->x_start, c.description_start);
  }
}

TEST(DeriveColumnsFromHeader, DateColumnsNamedByPositionAndRegion) {
  const struct {
    const char* locale;
    std::vector<ColumnType> header;
    std::vector<ColumnType> expected;
    const char* message;
  } cases[] = {
      {"en_GB",
       {ColumnType::Date, ColumnType::Date},
       {ColumnType::PostDate, ColumnType::ValueDate},
       "Applied position-based date type fallback (European): column 0 -> PostDate, column 1 -> "
       "ValueDate"},
      {"en_US",
       {ColumnType::Date, ColumnType::Date},
       {ColumnType::TransactionDate, ColumnType::PostDate},
       "Applied position-based date type fallback (US): column 0 -> TransactionDate, column 1 -> "
       "PostDate"},
      {"zh_CN",
       {ColumnType::Date, ColumnType::Date},
       {ColumnType::TransactionDate, ColumnType::PostDate},
       "Applied position-based date type fallback (US): column 0 -> TransactionDate, column 1 -> "
       "PostDate"},
      {"en_US",
       {ColumnType::TransactionDate, ColumnType::Date},
       {ColumnType::TransactionDate, ColumnType::PostDate},
       "Converted generic Date column 1 to PostDate (US, TransactionDate already exists)"},
      {"en_US",
       {ColumnType::Date, ColumnType::PostDate},
       {ColumnType::TransactionDate, ColumnType::PostDate},
       "Converted generic Date column 0 to TransactionDate (US, PostDate already exists)"},
      {"de_DE",
       {ColumnType::PostDate, ColumnType::Date},
       {ColumnType::PostDate, ColumnType::ValueDate},
       "Converted generic Date column 1 to ValueDate (European, PostDate already exists)"},
      {"fr_FR",
       {ColumnType::Date, ColumnType::ValueDate},
       {ColumnType::PostDate, ColumnType::ValueDate},
       "Converted generic Date column 0 to PostDate (European, ValueDate already exists)"},
      {"de_DE",
       {ColumnType::Date, ColumnType::TransactionDate},
       {ColumnType::Date, ColumnType::TransactionDate},
       nullptr},
      {"de_DE",
       {ColumnType::PostDate, ColumnType::ValueDate},
       {ColumnType::PostDate, ColumnType::ValueDate},
       "Date columns already have specific types (PostDate + ValueDate) for European locale"},
      {"en_US",
       {ColumnType::TransactionDate, ColumnType::PostDate},
       {ColumnType::TransactionDate, ColumnType::PostDate},
       "Date columns already have specific types (TransactionDate + PostDate) for US locale"},
      {"en_US",
       {ColumnType::Date, ColumnType::Date, ColumnType::Date},
       {ColumnType::TransactionDate, ColumnType::Date, ColumnType::PostDate},
       "Applied position-based date type fallback (US): column 0 -> TransactionDate, column 2 -> "
       "PostDate"},
  };
  // en_GB, de_DE and fr_FR name two generic dates PostDate then ValueDate, while en_US and zh_CN
  // give TransactionDate then PostDate. A single generic date becomes the region's missing
  // partner. Date beside TransactionDate under de_DE stays unchanged with no message. With three
  // generic dates, only the first and last are renamed.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.locale, c.message ? c.message : "unchanged"));
    std::vector<std::pair<Cell, ColumnType>> cells;
    // Cells are 30 wide at 20, 120, 220…, leaving 70-point gaps.
    float x = 20;
    for (const ColumnType type : c.header) {
      cells.push_back({{fmt::format("D{}", cells.size()), x, x + 30}, type});
      x += 100;  // far enough apart not to merge
    }
    // A fresh capture for each case keeps the debug counts from adding up across cases.
    log::Capture capture;
    EXPECT_EQ(types_of(derive_columns_from_header(header_of(cells), c.locale, kPageWidth)),
              c.expected);
    const auto debug = capture.messages(log::Level::Debug, kTarget);
    if (c.message) {
      // When a date message is expected, it comes first, followed by the "Derived" summary;
      // otherwise only the summary is logged.
      ASSERT_EQ(debug.size(), 2u);
      EXPECT_EQ(debug[0], c.message);
    } else {
      EXPECT_EQ(debug.size(), 1u);
    }
  }
}

TEST(DeriveColumnsFromHeader, KeywordsInsideCellsArePlacedByCharacterEstimate) {
  const struct {
    const char* name;
    std::vector<Cell> cells;
    std::string keyword;
    float start;
    float end;
  } cases[] = {
      {"inside one cell", {{"xxdate", 0, 60}}, "DATE", 20, 60},
      {"across two cells", {{"ab", 0, 20}, {"cd", 30, 50}}, "B C", 10, 40},
      {"whitespace inside a cell is skipped", {{"Trans Date", 0, 90}}, "DATE", 50, 90},
      {"ends in a two-byte letter", {{"xdé", 0, 30}, {"yy", 40, 60}}, "DÉ", 10, 30},
      {"ends in a Chinese character", {{"交易日期", 100, 140}}, "交易", 100, 120},
      {"first occurrence wins", {{"abab", 0, 40}}, "AB", 0, 20},
  };
  // The cell width is shared evenly among its non-space characters. For "xxdate" (0-60) that is 10
  // points each, so "date" covers 20-60. "Trans Date" has 9 letters over 90 points, so "Date"
  // covers 50-90. "é" and each Chinese character count as one character, not by byte. The space in
  // "B C" spans the gap between two cells, giving 10-40. Matching ignores case, as "date" and "DÉ"
  // show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header =
        HeaderInfo::create(0, line_at(0, c.cells), {{c.keyword, ColumnType::Reference}});
    const auto columns = derive_columns_from_header(header, "en_US", kPageWidth);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_FLOAT_EQ(columns[0].center, (c.start + c.end) / 2);
    // A single Reference column is last, so it ends 50 points past its located text.
    EXPECT_FLOAT_EQ(columns[0].x_end, c.end + 50);
  }
}

TEST(DeriveColumnsFromHeader, UnlocatedKeywordsAndEmptyHeadersGiveNoColumns) {
  log::Capture capture;
  const auto header =
      HeaderInfo::create(0, line_at(0, {{"DATE", 0, 40}}),
                         {{"BALANCE", ColumnType::Balance}, {"", ColumnType::Other}});
  // BALANCE is not on the line and the empty keyword locates nothing, so no column results.
  EXPECT_TRUE(derive_columns_from_header(header, "en_US", kPageWidth).empty());
  EXPECT_TRUE(derive_columns_from_header(HeaderInfo::create(0, line_at(0, {{"X", 0, 4}}), {}),
                                         "en_US", kPageWidth)
                  .empty());
  // The summary is logged even when no columns are derived.
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget),
            (std::vector<std::string>{"Derived 0 columns: []", "Derived 0 columns: []"}));
}

TEST(ClusterPositions, JoinsSpansLessThanFiftyPointsApart) {
  EXPECT_TRUE(cluster_positions({}).empty());
  EXPECT_EQ(cluster_positions({{400, 440}}), (std::vector<Span>{{400, 440}}));
  // Sorted by start, 405-435 lies inside 400-440, and 470-520 begins 30 points after 440, so all
  // three become 400-520.
  EXPECT_EQ(cluster_positions({{470, 520}, {400, 440}, {405, 435}}),
            (std::vector<Span>{{400, 520}}));
  // A 60-point gap keeps them apart, and the output is sorted by start.
  EXPECT_EQ(cluster_positions({{500, 540}, {400, 440}}),
            (std::vector<Span>{{400, 440}, {500, 540}}));
  // The gap is measured from the cluster's end so far, which a long span pushes right.
  EXPECT_EQ(cluster_positions({{100, 300}, {120, 140}, {340, 360}}),
            (std::vector<Span>{{100, 360}}));
  // A gap of exactly 50 does not join, so only gaps below 50 do.
  EXPECT_EQ(cluster_positions({{100, 150}, {200, 250}}),
            (std::vector<Span>{{100, 150}, {200, 250}}));
}

// Data lines of a page 612 points wide: a date at 30-80, text, and amounts at the given spans.
std::vector<layout::VisualLine> data_lines(const std::vector<std::vector<Cell>>& amounts) {
  std::vector<layout::VisualLine> lines;
  float y = 100;
  for (const auto& line_amounts : amounts) {
    std::vector<Cell> cells = {{"01/15", 30, 80}, {"PAYMENT", 100, 200}};
    cells.insert(cells.end(), line_amounts.begin(), line_amounts.end());
    lines.push_back(line_at(y, cells));
    y += 20;
  }
  return lines;
}

TEST(ClusterPositions, NanSpanSortsAfterEveryPositionedSpan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN span comes out last and is not joined with either positioned span.
  const auto clusters = cluster_positions({{500, 540}, {nan, nan}, {100, 150}});
  ASSERT_EQ(clusters.size(), 3u);
  EXPECT_EQ(clusters[0], (Span{100, 150}));
  EXPECT_EQ(clusters[1], (Span{500, 540}));
  EXPECT_TRUE(std::isnan(clusters[2].start));
}

TEST(InferColumnsFromData, DateDescriptionAndOneAmountColumn) {
  log::Capture capture;
  const auto columns =
      infer_columns_from_data(data_lines({{{"12.00", 500, 540}}, {{"1,250.00", 505, 540}}}), 612,
                              {ColumnDef::create(480, 560, 520, ColumnType::Amount)});
  ASSERT_EQ(columns.size(), 3u);
  // The data date 30-80 becomes 25-90 (start - 5, end + 10), as the debug log shows. The first
  // column is then widened to 5.
  expect_range(columns[0], ColumnType::Date, 5, 90);
  expect_range(columns[1], ColumnType::Description, 90, 490);
  // Amounts 500-540 and 505-540 form one cluster, which becomes 490-545 (start - 10, end + 5). As
  // the last column it is stretched to 612 - 5 = 607. The single header Amount 480-560 does not
  // replace it.
  expect_range(columns[2], ColumnType::Amount, 490, 607);
  // The debug lines show each column before the edges are widened, then the final list.
  EXPECT_EQ(
      capture.messages(log::Level::Debug, kTarget),
      (std::vector<std::string>{
          "Data analysis: 1 date clusters, 1 amount clusters", "Inferred Date column: 25.0 - 90.0",
          "Inferred Description column: 90.0 - 490.0", "Inferred Amount column: 490.0 - 545.0",
          "Inferred 3 columns from data: [(Date, 5.0, 90.0), (Description, 90.0, 490.0), "
          "(Amount, 490.0, 607.0)]"}));
}

TEST(InferColumnsFromData, TwoAndThreeAmountClustersNameDebitCreditBalance) {
  const auto two = infer_columns_from_data(
      data_lines({{{"12.00", 400, 440}, {"88.00", 500, 540}}, {{"7.00", 400, 440}}}), 612, {});
  // The spans 400-440 and 500-540 are 60 points apart, which makes two clusters, named Debit and
  // Balance.
  EXPECT_EQ(types_of(two), (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description,
                                                    ColumnType::Debit, ColumnType::Balance}));
  // Debit 390-445 and Balance 490-545 meet at the middle of their gap.
  EXPECT_FLOAT_EQ(two[2].x_end, 467.5f);
  EXPECT_FLOAT_EQ(two[3].x_start, 467.5f);
  EXPECT_FLOAT_EQ(two[3].x_end, 607);

  const auto three = infer_columns_from_data(
      data_lines({{{"12.00", 320, 360}}, {{"3.00", 420, 460}}, {{"88.00", 520, 560}}}), 612, {});
  // Three clusters are named Debit, Credit and Balance in that order.
  EXPECT_EQ(types_of(three),
            (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description, ColumnType::Debit,
                                     ColumnType::Credit, ColumnType::Balance}));

  const auto near =
      infer_columns_from_data(data_lines({{{"12.00", 400, 440}}, {{"88.00", 470, 520}}}), 612, {});
  // A 30-point gap joins the spans into one cluster, which is named Amount.
  EXPECT_EQ(types_of(near), (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description,
                                                     ColumnType::Amount}));
}

TEST(InferColumnsFromData, OnlyTheLastThreeChunksRightOfTheMiddleCanBeTheAmount) {
  // Runs inference on a single line of a page 600 wide and returns the first debug message, which
  // holds the cluster counts.
  const auto none = [](std::vector<Cell> cells) {
    log::Capture capture;
    infer_columns_from_data(std::vector<layout::VisualLine>{line_at(100, cells)}, 600, {});
    return capture.messages(log::Level::Debug, kTarget).front();
  };
  // The middle of the page is 300; an amount starting exactly there is not counted, so it must
  // start to the right of it.
  EXPECT_EQ(none({{"01/15", 30, 80}, {"12.00", 300, 330}}),
            "Data analysis: 0 date clusters, 0 amount clusters");  // starts at the middle
  // Of the cells right of the middle, only the last three are candidates; 12.00 is fourth from the
  // right. The date at 30-80 is counted only in the case where an amount is found.
  EXPECT_EQ(none({{"01/15", 30, 80},
                  {"12.00", 400, 430},
                  {"a", 450, 460},
                  {"b", 470, 480},
                  {"c", 490, 500}}),
            "Data analysis: 0 date clusters, 0 amount clusters");  // fourth from the right
  EXPECT_EQ(none({{"01/15", 30, 80}, {"12.00", 400, 430}, {"b", 470, 480}, {"c", 490, 500}}),
            "Data analysis: 1 date clusters, 1 amount clusters");
  // 0.3 of 600 is 180, and a date starting there is too far right to count.
  EXPECT_EQ(none({{"01/15", 180, 220}, {"12.00", 400, 430}}),
            "Data analysis: 0 date clusters, 1 amount clusters");  // date beyond 0.3 of the width
}

TEST(InferColumnsFromData, HeaderColumnsCompleteTheInference) {
  // The header's date column keeps its start and type; two header amount columns win over the
  // clusters; other header types are dropped.
  const std::vector<ColumnDef> header = {ColumnDef::create(0, 60, 40, ColumnType::PostDate),
                                         ColumnDef::create(300, 350, 320, ColumnType::Reference),
                                         ColumnDef::create(380, 470, 450, ColumnType::Debit),
                                         ColumnDef::create(470, 560, 520, ColumnType::Credit)};
  const auto columns = infer_columns_from_data(data_lines({{{"12.00", 500, 540}}}), 612, header);
  ASSERT_EQ(columns.size(), 4u);
  // The header's PostDate keeps its start 0 and its type, while its end 90 comes from the data
  // date 30-80.
  expect_range(columns[0], ColumnType::PostDate, 0, 90);
  // The Description still ends at the data amount's 500 - 10 = 490, overlapping the header Debit
  // at 380.
  expect_range(columns[1], ColumnType::Description, 90, 490);  // overlaps stay
  expect_range(columns[2], ColumnType::Debit, 380, 470);
  // The header Debit and Credit replace the data cluster; the Credit, being last, is stretched to
  // 607.
  expect_range(columns[3], ColumnType::Credit, 470, 607);

  // Without dates in the data the header's date columns are copied.
  const auto copied = infer_columns_from_data(
      std::vector<layout::VisualLine>{line_at(100, {{"PAYMENT", 30, 80}, {"9.00", 500, 540}})}, 612,
      {ColumnDef::create(10, 50, 30, ColumnType::Date)});
  // "PAYMENT" is not recognised as a date, so the header Date 10-50 is used, and the Description
  // starts at its end, 50.
  EXPECT_EQ(types_of(copied), (std::vector<ColumnType>{ColumnType::Date, ColumnType::Description,
                                                       ColumnType::Amount}));
  EXPECT_FLOAT_EQ(copied[1].x_start, 50);
}

TEST(InferColumnsFromData, DescriptionNeedsMoreThanTwentyPoints) {
  // Date ends at 10 + 80 = 90; amounts start at 120 - 10 = 110: exactly 20 points.
  const auto columns = infer_columns_from_data(
      std::vector<layout::VisualLine>{line_at(100, {{"01/15", 30, 80}, {"12.00", 120, 160}})}, 200,
      {});
  // With exactly 20 points between 90 and 110, no Description is made.
  EXPECT_EQ(types_of(columns), (std::vector<ColumnType>{ColumnType::Date, ColumnType::Amount}));
}

TEST(InferColumnsFromData, GapsOfAtMostOnePointStay) {
  // Header date column ends at 89: the description starts there, the gaps are inside columns.
  const auto columns = infer_columns_from_data(
      std::vector<layout::VisualLine>{line_at(100, {{"SOMETHING", 30, 80}, {"12.00", 500, 540}})},
      612,
      {ColumnDef::create(0, 89, 45, ColumnType::Date),
       ColumnDef::create(489.5f, 560, 520, ColumnType::Amount)});
  // The Description starts at the header date's end, 89, and ends at the amount's start, 490,
  // which comes from the data amount at 500 - 10.
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_FLOAT_EQ(columns[1].x_start, 89);
  EXPECT_FLOAT_EQ(columns[1].x_end, 490);
  EXPECT_FLOAT_EQ(columns[2].x_start, 490);

  // Nothing to infer and no room for a description.
  log::Capture capture;
  // With no lines and a 30-point page, no column is produced, and the summary is still logged.
  EXPECT_TRUE(infer_columns_from_data({}, 30, {}).empty());
  EXPECT_EQ(capture.messages(log::Level::Debug, kTarget).back(),
            "Inferred 0 columns from data: []");
}

}  // namespace
}  // namespace corvelle::parser::table
