/*
 * Checks locate_header_after, which searches a page for a table header from a start line and
 * returns its index, line text and typed columns, or nothing. Each test builds a page of
 * positioned cells with page_of and line_at, then calls the function with a config, optional hooks
 * and a start line. It then checks the index found and the debug and trace messages logged. The
 * cases show three things steering the search: section markers in the config can move the start
 * down, a hook can supply its own header or turn fallback detection off, and a configured two-line
 * rule can merge a header printed over two lines. A log::Capture must exist before the call for
 * its messages to be recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/generic_header.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::generic {
namespace {

using testing::Cell;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::line_at;
using testing::page_of;
using testing::ScriptedHooks;

// Log targets used to filter captured messages; the "No header found" report lands under the
// second one.
constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::string_view kTableTarget = "corvelle::parser::table";

// Builds the config from the en_US locale, whose section markers the marker tests rely on; the
// first test sees 'TRANSACTION DETAIL' matched on the line "Transaction details".
ParserConfig en_us() {
  return ParserConfig::from_locale(locale::registry::get_locale("en_US"));
}

// Header cells with their left and right x; the same vector is reused for every header line, so
// all of them look alike to the search.
const std::vector<Cell> kHeader = {
    {"Date", 10, 40}, {"Description", 60, 160}, {"Amount", 300, 340}};

// Header lines at 0 and 3, section headings at 1 and 4, a note at 2.
layout::PageLayout sectioned_page() {
  return page_of({
      line_at(100, kHeader),
      line_at(120, {{"Transaction", 10, 80}, {"details", 90, 130}}),
      line_at(140, {{"Note", 10, 40}}),
      line_at(160, kHeader),
      line_at(180, {{"ACCOUNT ACTIVITY", 10, 130}}),
      line_at(200, kHeader),
  });
}

// Takes the cells by value, so appending leaves the shared kHeader untouched.
std::vector<Cell> with_cell(std::vector<Cell> cells, Cell more) {
  cells.push_back(std::move(more));
  return cells;
}

// Builds a header the parser could not find itself, a single "Hooked" column at y 500, so a test
// can tell a hook result from a detected one; line_index is what gets compared with the start
// line.
table::HeaderInfo hook_header(std::size_t line_index) {
  return table::HeaderInfo::create(line_index, line_at(500, {{"Hooked", 10, 50}}),
                                   {{"HOOKED", ColumnType::Other}});
}

TEST(LocateHeaderAfter, SectionMarkerMovesTheStartBelowTheFirstMarkerLine) {
  log::Capture capture;
  const auto header = locate_header_after(sectioned_page(), 0, nullptr, en_us());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->line_index, 3u);
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Found section marker 'TRANSACTION DETAIL' at line 1"));
}

// A marker that is a cell of the header, or sits on the header line, starts the search at that
// line; a sentence mentioning a marker below the table has no header after it and moves nothing.
TEST(LocateHeaderAfter, SearchStartsAtTheMarkerLineWhenAHeaderFollows) {
  // The middle header cell itself holds the marker wording, so the header line is also the marker
  // line.
  const std::vector<Cell> marker_cell_header = {
      {"Date", 10, 40}, {"Transaction Details", 60, 160}, {"Amount", 300, 340}};
  // A data row with typed Date and Amount chunks, placed under the header so that a table follows
  // it in each case.
  const auto row = [](float y) {
    return line_at(y, {{"01/02", 10, 40, layout::ChunkKind::Date},
                       {"COFFEE", 60, 100},
                       {"4.50", 300, 340, layout::ChunkKind::Amount}});
  };
  // Each case gives the page, the start line and the expected index; every case here expects a
  // header.
  const struct {
    const char* name;
    layout::PageLayout page;
    std::size_t start;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"marker is a header cell",
       page_of({line_at(100, {{"Statement", 10, 80}}), line_at(120, marker_cell_header), row(140)}),
       0, 1},
      {"marker beside the header cells",
       page_of({line_at(100, with_cell(kHeader, {"Account activity", 400, 480})), row(120)}), 0, 0},
      {"marker sentence below the table",
       page_of({line_at(100, kHeader), row(120), row(140),
                line_at(200, {{"Questions about your account activity?", 10, 200}})}),
       0, 0},
      {"continuation page with the header as marker",
       page_of({line_at(40, {{"Page 2", 10, 40}}), line_at(100, marker_cell_header), row(120)}), 1,
       1},
      {"marker above the header",
       page_of({line_at(100, kHeader), line_at(120, {{"ACCOUNT ACTIVITY", 10, 130}}),
                line_at(140, kHeader), row(160)}),
       0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = locate_header_after(c.page, c.start, nullptr, en_us());
    // Checked before dereferencing, so a missing header fails the case instead of reading an empty
    // optional.
    ASSERT_EQ(header.has_value(), c.expected.has_value());
    if (header) {
      EXPECT_EQ(header->line_index, *c.expected);
    }
  }
}

TEST(LocateHeaderAfter, WithoutMarkersTheSearchStartsAtTheStartLine) {
  ParserConfig config = en_us();
  config.section_markers.clear();
  const auto header = locate_header_after(sectioned_page(), 0, nullptr, config);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->line_index, 0u);
}

TEST(LocateHeaderAfter, HookHeaderIsUsedOnlyAtOrBelowTheStart) {
  ScriptedHooks hooks;
  hooks.header = hook_header(3);
  {
    log::Capture capture;
    const auto header = locate_header_after(sectioned_page(), 3, &hooks, en_us());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->line.text(), "Hooked");
    EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                ElementsAre("Using hook's locate_header result at line 3"));
  }
  {
    log::Capture capture;
    const auto header = locate_header_after(sectioned_page(), 4, &hooks, en_us());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->line_index, 5u);
    EXPECT_EQ(header->line.text(), "Date Description Amount");
    EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                ElementsAre("Found section marker 'ACCOUNT ACTIVITY' at line 4"));
  }
}

// A hook that refuses fallback still lets the marker scan run and log, but nothing is returned.
TEST(LocateHeaderAfter, HookWithoutFallbackStopsAfterTheMarkerScan) {
  ScriptedHooks hooks;
  hooks.fallback = false;
  log::Capture capture;
  EXPECT_FALSE(locate_header_after(sectioned_page(), 0, &hooks, en_us()));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Found section marker 'TRANSACTION DETAIL' at line 1",
                          "Fallback header detection disabled by hook"));
  // No table-target message shows that the table-level header detection never ran.
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget), IsEmpty());
}

TEST(LocateHeaderAfter, ConfiguredTwoLineRuleMergesTheFirstMatchingPair) {
  ParserConfig config = en_us();
  config.section_markers.clear();
  // In this test the first list matches a word on the upper line and the second a word on the
  // lower one; the words are given in lower case and logged in upper case.
  config.multi_line_header = MultiLineHeaderConfig{{"date"}, {"balance"}};
  const auto page = page_of({
      line_at(100, {{"Statement", 10, 80}}),
      line_at(120, {{"Posted", 10, 50}, {"Date", 60, 90}}),
      line_at(140, {{"Running", 200, 250}, {"Balance", 260, 300}}),
      line_at(160, {{"Balance", 260, 300}}),
  });
  log::Capture capture;
  const auto header = locate_header_after(page, 0, nullptr, config);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->line_index, 2u);
  ASSERT_EQ(header->lines.size(), 2u);
  EXPECT_EQ(header->lines[1].text(), "Running Balance");
  EXPECT_EQ(header->line.text(), "Posted Date Running Balance");
  EXPECT_THAT(header->columns, ElementsAre(std::pair{std::string("DATE"), ColumnType::Date},
                                           std::pair{std::string("BALANCE"), ColumnType::Balance}));
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Multi-line header merged words: [\"POSTED\", \"DATE\", \"RUNNING\", "
                          "\"BALANCE\"]"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Found multi-line header at lines 1-2 via config: [\"DATE\", "
                          "\"BALANCE\"]"));
}

TEST(LocateHeaderAfter, ConfiguredTwoLineRuleWithEmptyListsTakesTheStartPair) {
  ParserConfig config = en_us();
  config.section_markers.clear();
  config.multi_line_header = MultiLineHeaderConfig{};
  const auto header = locate_header_after(sectioned_page(), 2, nullptr, config);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->line_index, 3u);
  EXPECT_EQ(header->lines[0].text(), "Note");
}

// Start 6 equals the page's line count, so no line is searched and the table target logs the miss
// for page 0.
TEST(LocateHeaderAfter, NoHeaderBelowTheStart) {
  log::Capture capture;
  EXPECT_FALSE(locate_header_after(sectioned_page(), 6, nullptr, en_us()));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              Contains("No header found in page 0"));
}

}  // namespace
}  // namespace corvelle::parser::generic
