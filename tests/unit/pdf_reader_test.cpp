/*
 * Checks the reader's page helpers against tables of cases, each walked in a loop under
 * SCOPED_TRACE so a failing row names itself. image_coverage turns an image area over a page area
 * into a share capped at one. make_char_box keeps or drops a character code and flips its box with
 * a plain page height. check_page_bounds throws an Error naming the page when that page, or the
 * pages read up to it, pass a character limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "corvelle/core/error.hpp"
#include "corvelle/pdf/reader.hpp"

namespace corvelle::pdf::reader {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Passed as the angle when none is known; the box then carries no angle at all.
constexpr float kNoAngle = -1.0f;

// A page area that is zero, negative or NaN gives 0, whatever the images cover; past that the
// share is capped, so 1.5 pages of images, infinity over infinity and NaN images over a real page
// all give 1.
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
    // Box from x 0 to 5 and y 0 to 10 on a 100-point page; only the code changes between cases.
    const auto box = make_char_box(c.code, 0, 10, 5, 0, kNoAngle, 100);
    EXPECT_EQ(box.has_value(), c.kept);
    if (box) {
      EXPECT_EQ(box->ch, static_cast<char32_t>(c.code));
    }
  }
}

// y is flipped as height minus top, 792 - 700 = 92 and 792 - 690 = 102, and both axes come out
// ordered, so swapping top and bottom gives the same box.
TEST(MakeCharBox, BoxIsFlippedWithThePageHeightAndOrdered) {
  const auto box = make_char_box('A', 80, 700, 72, 690, 0, 792);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x0, 72);
  EXPECT_EQ(box->x1, 80);
  EXPECT_EQ(box->y0, 92);
  EXPECT_EQ(box->y1, 102);
  const auto upside_down = make_char_box('A', 72, 690, 80, 700, 0, 792);
  ASSERT_TRUE(upside_down);
  EXPECT_EQ(upside_down->y0, 92);
  EXPECT_EQ(upside_down->y1, 102);
}

// Radians become degrees, pi/2 giving 90, and NaN passes through as NaN; only the -1 marker yields
// no angle.
TEST(MakeCharBox, AngleInDegreesUnlessPdfiumKnowsNone) {
  EXPECT_FALSE(make_char_box('A', 0, 1, 1, 0, kNoAngle, 10)->angle.has_value());
  const auto quarter = make_char_box('A', 0, 1, 1, 0, std::numbers::pi_v<float> / 2, 10);
  ASSERT_TRUE(quarter->angle);
  EXPECT_NEAR(*quarter->angle, 90.0f, 1e-4f);
  EXPECT_EQ(*make_char_box('A', 0, 1, 1, 0, 0, 10)->angle, 0.0f);
  EXPECT_TRUE(std::isnan(*make_char_box('A', 0, 1, 1, 0, kNan, 10)->angle));
}

// Limits are inclusive: 100000 characters a page and 10000000 over pages 1 to the given number,
// each refusal giving exactly one cause.
TEST(CheckPageBounds, RefusesAPageOrADocumentAboveItsCharacterLimit) {
  const struct {
    std::uint32_t number;
    std::size_t page_chars, document_chars;
    const char* cause;  // empty when within the bounds
  } cases[] = {
      {1, 100'000, 100'000, ""},
      {100, 5'000, 10'000'000, ""},
      {1, 100'001, 100'001,
       "its text layer has 100001 characters, more than the limit of 100000 a "
       "page"},
      {3, 2'000'000, 2'000'010,
       "its text layer has 2000000 characters, more than the limit of "
       "100000 a page"},
      {101, 99'000, 10'000'001,
       "the text layers of pages 1 to 101 hold 10000001 characters, more "
       "than the limit of 10000000 a document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    // No throw is a pass only for cases whose cause is empty; a throw must carry the page's
    // message and that cause.
    try {
      check_page_bounds(c.number, c.page_chars, c.document_chars);
      EXPECT_STREQ(c.cause, "");
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "Failed to read page " + std::to_string(c.number));
      ASSERT_EQ(error.causes().size(), 1u);
      EXPECT_EQ(error.causes()[0], c.cause);
    }
  }
}

}  // namespace
}  // namespace corvelle::pdf::reader
