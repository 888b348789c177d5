/*
 * Tests the layout value types. VisualLine::create builds a line from chunks and derives its box,
 * vertical centre, joined text and upper-cased words. PageLayout::full_text joins its lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvelle/layout/types.hpp"

namespace corvelle::layout {
namespace {

TextChunk chunk(std::string text, BoundingBox box) {
  return TextChunk{std::move(text), box, 0, ChunkKind::Other};
}

// Union worked through: x0 is 10, y0 is min(5, 4) = 4, x1 is 40 and y1 is 15; the centre is (4 +
// 15) / 2 = 9.5.
TEST(VisualLine, BoxIsTheUnionAndCentreItsMiddle) {
  const auto line =
      VisualLine::create({chunk("a", {10, 5, 20, 15}), chunk("b", {30, 4, 40, 14})}, 2);
  EXPECT_EQ(line.bbox, (BoundingBox{10, 4, 40, 15}));
  EXPECT_FLOAT_EQ(line.center_y, 9.5f);
  EXPECT_EQ(line.page, 2u);
}

// A NaN coordinate yields to the other chunk's value, so x0 becomes 30. NaN survives only when
// every chunk has NaN there.
TEST(VisualLine, NanCoordinateGivesWayToTheOtherBox) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto line =
      VisualLine::create({chunk("a", {nan, 5, 20, 15}), chunk("b", {30, 4, 40, 14})}, 0);
  EXPECT_EQ(line.bbox.x0, 30.0f);
  const auto all_nan =
      VisualLine::create({chunk("a", {nan, 5, 20, 15}), chunk("b", {nan, 4, 40, 14})}, 0);
  EXPECT_TRUE(std::isnan(all_nan.bbox.x0));
}

// A line with no chunks is a death test: the process must exit with code 101 and print this
// message.
TEST(VisualLine, EmptyLineIsABrokenInvariant) {
  EXPECT_EXIT(VisualLine::create({}, 0), testing::ExitedWithCode(101),
              "VisualLine must have at least one chunk");
}

// Chunks are joined by single spaces. Full case mapping turns the one letter ß into the two
// letters SS.
TEST(VisualLine, TextJoinsChunksAndUppercaseUsesFullMapping) {
  const auto line = VisualLine::create({chunk("Jan", {}), chunk("15,", {}), chunk("2024", {})}, 0);
  EXPECT_EQ(line.text(), "Jan 15, 2024");
  const auto words = VisualLine::create({chunk("Straße", {}), chunk("total", {})}, 0);
  EXPECT_EQ(words.words_uppercase(), (std::vector<std::string>{"STRASSE", "TOTAL"}));
}

TEST(PageLayout, FullTextJoinsLinesWithLineFeeds) {
  PageLayout page;
  EXPECT_EQ(page.full_text(), "");
  page.lines.push_back(VisualLine::create({chunk("Date", {}), chunk("Amount", {})}, 0));
  page.lines.push_back(VisualLine::create({chunk("Total", {})}, 0));
  EXPECT_EQ(page.full_text(), "Date Amount\nTotal");
}

}  // namespace
}  // namespace corvelle::layout
