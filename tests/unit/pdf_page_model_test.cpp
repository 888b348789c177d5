#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "corvelle/pdf/page_model.hpp"

namespace corvelle::pdf::reader {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNoAngle = -1.0f;
constexpr float kPi = std::numbers::pi_v<float>;

// An unturned page of the given height.
PageFrame upright(float height) {
  return PageFrame{612, height, 0};
}

TEST(ImageCoverage, ShareOfThePageCappedAtOne) {
  const float area = 612.0f * 792.0f;
  const struct {
    float images;
    float page;
    float coverage;
  } cases[] = {
      {area / 4, area, 0.25f}, {1.5f * area, area, 1.0f}, {area, area, 1.0f}, {0, area, 0.0f},
      {100, 0, 0.0f},          {100, -5, 0.0f},           {100, kNan, 0.0f},  {kInf, kInf, 1.0f},
      {kNan, area, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.images << " over " << c.page);
    EXPECT_EQ(image_coverage(c.images, c.page), c.coverage);
  }
}

TEST(MakeCharBox, ControlCharactersAndNonScalarCodesAreDropped) {
  const struct {
    unsigned int code;
    bool kept;
  } cases[] = {
      {0x09, false},   {0x0A, false},   {0x0D, false},  {0x1F, false},    {0x20, true},
      {0x41, true},    {0x7E, true},    {0x7F, false},  {0x9F, false},    {0xA0, true},
      {0xD800, false}, {0xDFFF, false}, {0xE000, true}, {0x10FFFF, true}, {0x110000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto box = make_char_box(c.code, 0, 10, 5, 0, kNoAngle, upright(100));
    EXPECT_EQ(box.has_value(), c.kept);
    if (box) {
      EXPECT_EQ(box->ch, static_cast<char32_t>(c.code));
    }
  }
}

TEST(MakeCharBox, BoxIsFlippedWithThePageHeightAndOrdered) {
  const auto box = make_char_box('A', 80, 700, 72, 690, 0, upright(792));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x0, 72);
  EXPECT_EQ(box->x1, 80);
  EXPECT_EQ(box->y0, 92);
  EXPECT_EQ(box->y1, 102);
  const auto upside_down = make_char_box('A', 72, 690, 80, 700, 0, upright(792));
  ASSERT_TRUE(upside_down);
  EXPECT_EQ(upside_down->y0, 92);
  EXPECT_EQ(upside_down->y1, 102);
}

TEST(MakeCharBox, AngleInDegreesUnlessPdfiumKnowsNone) {
  EXPECT_FALSE(make_char_box('A', 0, 1, 1, 0, kNoAngle, upright(10))->angle.has_value());
  const auto quarter = make_char_box('A', 0, 1, 1, 0, kPi / 2, upright(10));
  ASSERT_TRUE(quarter->angle);
  EXPECT_NEAR(*quarter->angle, 90.0f, 1e-4f);
  EXPECT_EQ(*make_char_box('A', 0, 1, 1, 0, 0, upright(10))->angle, 0.0f);
  EXPECT_TRUE(std::isnan(*make_char_box('A', 0, 1, 1, 0, kNan, upright(10))->angle));
}

TEST(PageFrame, KeepsTheDisplayedSizePdfiumGivesAndCountsOnlyValidTurns) {
  // PDFium measures a turned page as displayed: a Letter portrait stored with /Rotate 90 is
  // 792 x 612. Swapping once more would lay its characters out on the portrait again.
  const struct {
    int rotation;
    int quarter_turns;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {90, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    const PageFrame frame = page_frame(792, 612, c.rotation);
    EXPECT_EQ(frame.width, 792);
    EXPECT_EQ(frame.height, 612);
    EXPECT_EQ(frame.quarter_turns, c.quarter_turns);
  }
}

TEST(MakeCharBox, TurnedPageShowsItsCharactersUprightWhereTheyAreDisplayed) {
  // One glyph displayed upright at x 72..80, 50..60 from the top of a 792 x 612 landscape page.
  // A page turned clockwise by /Rotate stores it where the unturned page has it: on a 612 x 792
  // portrait turned a quarter, its left edge is the displayed top and its bottom edge the
  // displayed left, and the glyph runs up the page (PDFium's angle 3pi/2).
  const struct {
    int rotation;
    float left, top, right, bottom;
    float angle;
  } cases[] = {
      {0, 72, 562, 80, 552, 0},
      {1, 50, 80, 60, 72, 3 * kPi / 2},
      {2, 712, 60, 720, 50, kPi},
      {3, 552, 720, 562, 712, kPi / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    const PageFrame frame = page_frame(792, 612, c.rotation);
    const auto box = make_char_box('A', c.left, c.top, c.right, c.bottom, c.angle, frame);
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->x0, 72);
    EXPECT_FLOAT_EQ(box->x1, 80);
    EXPECT_FLOAT_EQ(box->y0, 50);
    EXPECT_FLOAT_EQ(box->y1, 60);
    ASSERT_TRUE(box->angle);
    EXPECT_NEAR(std::remainder(*box->angle, 360.0f), 0.0f, 1e-3f);
  }
}

TEST(PageBoundExcess, NamesWhatAPageOrTheDocumentPassesAboveItsCharacterLimit) {
  const struct {
    std::size_t page_chars, held_chars;
    const char* excess;  // empty when within the bounds
  } cases[] = {
      {100'000, 0, ""},
      {5'000, 9'995'000, ""},
      {100'001, 0,
       "its text layer has 100001 characters, more than the limit of 100000 a "
       "page"},
      {2'000'000, 10,
       "its text layer has 2000000 characters, more than the limit of "
       "100000 a page"},
      {99'000, 9'901'001,
       "its 99000 characters would take the pages read to 10000001, more "
       "than the limit of 10000000 a document"},
      {1, 10'000'000,
       "its 1 characters would take the pages read to 10000001, more than the limit of 10000000 a "
       "document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.excess);
    EXPECT_EQ(page_bound_excess(c.page_chars, c.held_chars).value_or(""), c.excess);
  }
}

}  // namespace
}  // namespace corvelle::pdf::reader
