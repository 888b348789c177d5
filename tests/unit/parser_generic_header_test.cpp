#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::string_view kTableTarget = "corvelle::parser::table";

ParserConfig en_us() {
  return ParserConfig::from_locale(locale::registry::get_locale("en_US"));
}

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

TEST(LocateHeaderAfter, HookWithoutFallbackStopsAfterTheMarkerScan) {
  ScriptedHooks hooks;
  hooks.fallback = false;
  log::Capture capture;
  EXPECT_FALSE(locate_header_after(sectioned_page(), 0, &hooks, en_us()));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Found section marker 'TRANSACTION DETAIL' at line 1",
                          "Fallback header detection disabled by hook"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget), IsEmpty());
}

TEST(LocateHeaderAfter, ConfiguredTwoLineRuleMergesTheFirstMatchingPair) {
  ParserConfig config = en_us();
  config.section_markers.clear();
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

TEST(LocateHeaderAfter, NoHeaderBelowTheStart) {
  log::Capture capture;
  EXPECT_FALSE(locate_header_after(sectioned_page(), 6, nullptr, en_us()));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTableTarget),
              Contains("No header found in page 0"));
}

}  // namespace
}  // namespace corvelle::parser::generic
