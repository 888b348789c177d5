/*
 * Checks how find_header picks a table header from a page of hand-made lines: a single line of
 * typed headings, two lines whose cells print above each other, or several stacked lines joined
 * top to bottom, and when a line or a merge is rejected. Pages come from page_of and line_at, and
 * log::Capture collects the debug and trace messages each search logs under kTarget, which the
 * tests compare word for word. Further tests call the pairing helpers two_line_pair_and_merge and
 * multi_line_vertical_pair_and_merge and extract_header_keywords directly.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/table_header.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::table {
namespace {

using layout::ChunkKind;
using testing::Cell;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::line_at;
using testing::page_of;

// Log target the tests read back from log::Capture; messages are filtered by it, so if it differs
// from the parser's target every message check sees an empty list.
constexpr std::string_view kTarget = "corvelle::parser::table";

// Settings from the en_US locale, built fresh on each call so a test can change one field of its
// copy without affecting others.
ParserConfig en_us() {
  return ParserConfig::from_locale(locale::registry::get_locale("en_US"));
}

// Builds count placeholder cells named x0, x1, ... from from_x, each 5 points wide with 10 points
// from one start to the next; filler(2, 420) gives x0 at 420-425 and x1 at 430-435. Used to pad a
// header line to a chosen chunk count.
std::vector<Cell> filler(std::size_t count, float from_x) {
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < count; ++i) {
    cells.push_back({fmt::format("x{}", i), from_x + 10.0f * static_cast<float>(i),
                     from_x + 10.0f * static_cast<float>(i) + 5.0f});
  }
  return cells;
}

// Returns cells with more appended; cells is taken by value, so the caller's vector is left as it
// was.
std::vector<Cell> with(std::vector<Cell> cells, const std::vector<Cell>& more) {
  cells.insert(cells.end(), more.begin(), more.end());
  return cells;
}

// Four headings that each map to their own column type, used as a complete header and as the base
// that filler pads.
const std::vector<Cell> kSingleHeader = {
    {"Date", 10, 40}, {"Description", 60, 160}, {"Amount", 300, 340}, {"Balance", 360, 400}};

TEST(FindHeader, SingleLineHeaderWithDateDescriptionAndAmount) {
  log::Capture capture;
  const auto page =
      page_of({line_at(100, {{"Account summary", 10, 120}}), line_at(120, kSingleHeader),
               line_at(140, {{"01/02", 10, 40, ChunkKind::Date}})});
  const auto header = find_header(page, en_us(), 0);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->line_index, 1u);
  EXPECT_EQ(header->line.text(), "Date Description Amount Balance");
  ASSERT_EQ(header->lines.size(), 1u);
  // Column names are the heading texts upper-cased, listed left to right, each with the type it
  // maps to.
  EXPECT_THAT(header->columns,
              ElementsAre(std::pair{std::string("DATE"), ColumnType::Date},
                          std::pair{std::string("DESCRIPTION"), ColumnType::Description},
                          std::pair{std::string("AMOUNT"), ColumnType::Amount},
                          std::pair{std::string("BALANCE"), ColumnType::Balance}));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Found single-line header at line 1: [\"DATE\", \"DESCRIPTION\", "
                          "\"AMOUNT\", \"BALANCE\"]"));
}

TEST(FindHeader, RejectedLines) {
  const ParserConfig strict = en_us();
  ParserConfig lenient = en_us();
  // With one keyword match enough, the first case is rejected even though it has two matches; the
  // case name gives the missing Description heading as the reason.
  lenient.min_header_matches = 1;
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    // A reference: each case points at strict or lenient, both of which outlive the loop.
    const ParserConfig& config;
  };
  // kSingleHeader's 4 cells plus 12 fillers make 16 chunks and are rejected, while the check after
  // the loop shows 4 plus 11, that is 15 chunks, still accepted, so the limit lies between 15 and
  // 16.
  const std::vector<Case> cases = {
      {"no description even with one match needed",
       {{"Date", 10, 40}, {"Amount", 300, 340}},
       lenient},
      {"sixteen chunks", with(kSingleHeader, filler(12, 420)), strict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture capture;
    // The page index 2 appears in the log text, and each failed search logs exactly one message.
    EXPECT_FALSE(find_header(page_of({line_at(100, c.cells)}, 2), c.config, 0));
    EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                ElementsAre("No header found in page 2"));
  }
  EXPECT_TRUE(
      find_header(page_of({line_at(100, with(kSingleHeader, filler(11, 420)))}), en_us(), 0));
}

TEST(FindHeader, StartAtOrPastTheEndFindsNothing) {
  log::Capture capture;
  const auto page = page_of({line_at(100, kSingleHeader)}, 4);
  // Start index 1 equals the line count of this one-line page and 7 lies past it; both return
  // nothing, and each call still logs its own 'No header found' message.
  EXPECT_FALSE(find_header(page, en_us(), 1));
  EXPECT_FALSE(find_header(page, en_us(), 7));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("No header found in page 4", "No header found in page 4"));
}

TEST(FindHeader, TwoLineHeaderMergesCellsPrintedAboveEachOther) {
  log::Capture capture;
  // Transaction (10-60) lies above the first Date (15-50) and Posting (70-110) above the second
  // (75-105), so each pair merges into one heading; Amount and Description have no partner and
  // stay single.
  const auto page = page_of({
      line_at(100, {{"Transaction", 10, 60}, {"Posting", 70, 110}, {"Amount", 300, 340}}),
      line_at(112, {{"Date", 15, 50}, {"Date", 75, 105}, {"Description", 130, 230}}),
  });
  const auto header = find_header(page, en_us(), 0);
  ASSERT_TRUE(header);
  // line_index names the lower line of the pair, while lines keeps both source lines, upper first.
  EXPECT_EQ(header->line_index, 1u);
  ASSERT_EQ(header->lines.size(), 2u);
  EXPECT_EQ(header->lines[0].text(), "Transaction Posting Amount");
  // The merged cells are ordered left to right, and the merged box runs from the upper line's top
  // (100) to the lower line's bottom (112 + 10 = 122).
  EXPECT_EQ(header->line.text(), "Transaction Date Posting Date Description Amount");
  EXPECT_EQ(header->line.bbox.y0, 100.0f);
  EXPECT_EQ(header->line.bbox.y1, 122.0f);
  // Merged headings read upper text then lower text, and the joined text picks the type, so the
  // two dates get distinct types instead of plain Date.
  EXPECT_THAT(header->columns,
              ElementsAre(std::pair{std::string("TRANSACTION DATE"), ColumnType::TransactionDate},
                          std::pair{std::string("POSTING DATE"), ColumnType::PostDate},
                          std::pair{std::string("DESCRIPTION"), ColumnType::Description},
                          std::pair{std::string("AMOUNT"), ColumnType::Amount}));
  // Contains rather than ElementsAre: only this message is required, and others may be logged
  // beside it.
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              Contains("Found two-line header at lines 0-1: [\"TRANSACTION DATE\", \"POSTING "
                       "DATE\", \"DESCRIPTION\", \"AMOUNT\"]"));
}

TEST(FindHeader, LineWithDataAndTooFewTypedCellsAnchorsNoMerge) {
  for (const ChunkKind kind : {ChunkKind::Amount, ChunkKind::Other}) {
    SCOPED_TRACE(layout::to_string(kind));
    const auto page = page_of({
        line_at(100, {{"Transaction", 10, 60}, {"Amount", 300, 340}}),
        line_at(112, {{"Date", 15, 50}, {"Description", 130, 230}, {"12.00", 400, 440, kind}}),
    });
    // 12.00 as an Amount-kind chunk marks the lower line as data and no header is found; marked
    // Other it is plain text and a header is found.
    EXPECT_EQ(find_header(page, en_us(), 0).has_value(), kind == ChunkKind::Other);
  }
}

TEST(FindHeader, UpperLineWithDataAndOneTypedCellIsNotMerged) {
  // The upper line holds a Date-kind chunk and only one heading word, so it is not merged, and the
  // lower line alone becomes a one-line header.
  const auto page = page_of({
      line_at(100, {{"Transaction", 10, 60}, {"12/01", 70, 110, ChunkKind::Date}}),
      line_at(112, {{"Date", 15, 50}, {"Description", 130, 230}, {"Amount", 300, 340}}),
  });
  const auto header = find_header(page, en_us(), 0);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->lines.size(), 1u);
  EXPECT_EQ(header->line.text(), "Date Description Amount");
}

TEST(FindHeader, MultiLineHeaderJoinsStackedCellsTopToBottom) {
  log::Capture capture;
  const auto page = page_of({
      line_at(100, {{"Effective", 10, 60}, {"Transaction", 80, 200}}),
      line_at(104, {{"Date", 15, 55}, {"Description", 80, 200}}),
      line_at(108, {{"Amount", 220, 260}}),
      line_at(140, {{"01/02", 10, 40, ChunkKind::Date}, {"5.00", 220, 260, ChunkKind::Amount}}),
  });
  const auto header = find_header(page, en_us(), 0);
  ASSERT_TRUE(header);
  // line_index is the last of the joined lines.
  EXPECT_EQ(header->line_index, 2u);
  ASSERT_EQ(header->lines.size(), 3u);
  EXPECT_EQ(header->lines[2].text(), "Amount");
  EXPECT_EQ(header->line.text(), "Effective Date Transaction Description Amount");
  // The joined text EFFECTIVE DATE is typed ValueDate, not Date.
  EXPECT_THAT(
      header->columns,
      ElementsAre(std::pair{std::string("EFFECTIVE DATE"), ColumnType::ValueDate},
                  std::pair{std::string("TRANSACTION DESCRIPTION"), ColumnType::Description},
                  std::pair{std::string("AMOUNT"), ColumnType::Amount}));
  // ElementsAre is exact, so at debug level the multi-line attempt logs its indices and then the
  // result, with no two-line message between them.
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Trying multi-line header with 3 lines at indices [0, 1, 2]",
                          "Found multi-line header at lines [0, 1, 2]: [\"EFFECTIVE DATE\", "
                          "\"TRANSACTION DESCRIPTION\", \"AMOUNT\"]"));
}

TEST(FindHeader, MultiLineCandidateHoldingDataIsDropped) {
  log::Capture capture;
  // The third line carries an Amount-kind chunk; the log shows the attempt shrinking to the first
  // two lines, and those yield no header either.
  const auto page = page_of({
      line_at(100, {{"Effective", 10, 60}, {"Transaction", 80, 200}}),
      line_at(104, {{"Date", 15, 55}, {"Description", 80, 200}}),
      line_at(108, {{"Amount", 220, 260}, {"5.00", 300, 330, ChunkKind::Amount}}),
  });
  EXPECT_FALSE(find_header(page, en_us(), 0));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              Contains("Trying multi-line header with 2 lines at indices [0, 1]"));
}

TEST(FindHeader, WideCellRejectsBothMergesOfItsLine) {
  log::Capture capture;
  const auto page = page_of({
      line_at(100, {{"Transaction Posting", 10, 110}, {"Amount", 300, 340}}),
      line_at(105, {{"Date", 15, 50}, {"Date", 75, 105}, {"Description", 130, 230}}),
  });
  EXPECT_FALSE(find_header(page, en_us(), 0));
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Multi-line header rejected: one-to-many pairing detected",
                          "Two-line header rejected: one-to-many pairing detected at "
                          "'Transaction Posting' and 'Date'",
                          "Multi-line header rejected: one-to-many pairing detected"));
}

TEST(TwoLinePairAndMerge, KeepsUnpairedCellsAndSortsByCentre) {
  // '9.00' in the lower line and 'Note' in the upper have no partner and are kept; results sort by
  // centre x, so 9.00 (centre 25) comes before Posted Date (220) and Note (520).
  const auto upper = line_at(100, {{"Posted", 200, 240}, {"Note", 500, 540}});
  const auto lower = line_at(112, {{"Date", 205, 235}, {"9.00", 10, 40, ChunkKind::Amount}});
  const auto merged = two_line_pair_and_merge(upper, lower);
  ASSERT_TRUE(merged);
  EXPECT_THAT(merged->texts, ElementsAre("9.00", "Posted Date", "Note"));
  ASSERT_EQ(merged->chunks.size(), 3u);
  EXPECT_EQ(merged->chunks[0].kind, ChunkKind::Amount);
  EXPECT_EQ(merged->chunks[1].kind, ChunkKind::Other);
  // The merged chunk has kind Other and the union of both boxes: x 200-240 from Posted, y from 100
  // to 112 + 10.
  EXPECT_EQ(merged->chunks[1].bbox, (layout::BoundingBox{200, 100, 240, 122}));
}

TEST(TwoLinePairAndMerge, TouchingCellsDoNotPair) {
  // Posted ends at 50 where Date begins; a shared edge is not overlap, so the cells stay apart,
  // ordered by centre (30 before 70).
  const auto merged =
      two_line_pair_and_merge(line_at(100, {{"Posted", 10, 50}}), line_at(112, {{"Date", 50, 90}}));
  ASSERT_TRUE(merged);
  EXPECT_THAT(merged->texts, ElementsAre("Posted", "Date"));
}

TEST(MultiLineVerticalPairAndMerge, ChainsOverlapsAcrossLines) {
  // Check overlaps Number over 40-50 and Number overlaps Ref over 70-80, so all three chain into
  // one column although Check and Ref never overlap; Money and In join in the same way.
  const std::vector<layout::VisualLine> lines = {
      line_at(100, {{"Check", 10, 50}, {"Money", 200, 240}}),
      line_at(104, {{"Number", 40, 80}, {"In", 205, 220}}),
      line_at(108, {{"Ref", 70, 100}}),
  };
  const auto merged = multi_line_vertical_pair_and_merge(lines);
  ASSERT_TRUE(merged);
  EXPECT_THAT(merged->texts, ElementsAre("Check Number Ref", "Money In"));
  // The chained box spans x 10-100 and y 100 to 108 + 10 = 118.
  EXPECT_EQ(merged->chunks[0].bbox, (layout::BoundingBox{10, 100, 100, 118}));
}

TEST(MultiLineVerticalPairAndMerge, EqualCentresKeepTheOrderOfTheirFirstCell) {
  // Both zero-width cells have centre 50 and do not overlap, so they stay apart; the tie keeps B,
  // from the upper line, before A.
  const std::vector<layout::VisualLine> lines = {
      line_at(100, {{"B", 50, 50}}),
      line_at(104, {{"A", 50, 50}}),
  };
  const auto merged = multi_line_vertical_pair_and_merge(lines);
  ASSERT_TRUE(merged);
  EXPECT_THAT(merged->texts, ElementsAre("B", "A"));
}

// Amount headings whose sides cannot be told are no column, yet count as the header's amounts:
// the table is found, so that its rows can be left out with a warning.
TEST(FindHeader, AmountsWhoseSidesCannotBeToldCountAsTheHeadersAmounts) {
  const auto page = page_of({line_at(120, {{"Date", 10, 40},
                                           {"Description", 60, 160},
                                           {"Amount(Cr)", 280, 330},
                                           {"Amount (Cr)", 360, 410}})});
  const auto header = find_header(page, en_us(), 0);
  ASSERT_TRUE(header);
  // Only Date and Description become columns; both amount headings go to unsided, upper-cased, in
  // chunk order.
  EXPECT_THAT(header->columns,
              ElementsAre(std::pair{std::string("DATE"), ColumnType::Date},
                          std::pair{std::string("DESCRIPTION"), ColumnType::Description}));
  EXPECT_THAT(header->unsided, ElementsAre("AMOUNT(CR)", "AMOUNT (CR)"));
}

TEST(ExtractHeaderKeywords, TypesCellsInChunkOrder) {
  const auto line = line_at(100, {{"date", 10, 40}, {"Hello", 50, 90}, {"Balance", 100, 140}});
  // Only cells that match a heading word are kept, in chunk order, whatever their case ('date'
  // becomes DATE); typed_positions holds their chunk indices, here 0 and 2 with Hello at 1
  // skipped.
  const HeaderKeywords found = extract_header_keywords(line.chunks, en_us(), TextSource::TextLayer);
  EXPECT_THAT(found.keywords, ElementsAre(std::pair{std::string("DATE"), ColumnType::Date},
                                          std::pair{std::string("BALANCE"), ColumnType::Balance}));
  EXPECT_THAT(found.typed_positions, ElementsAre(0u, 2u));
  // An empty chunk list yields no keywords.
  EXPECT_THAT(extract_header_keywords({}, en_us(), TextSource::TextLayer).keywords, IsEmpty());
}

}  // namespace
}  // namespace corvelle::parser::table
