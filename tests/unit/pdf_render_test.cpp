/*
 * Checks how a page's size in points becomes a bitmap: pixel_extent gives one side in pixels at a
 * resolution, highest_dpi_within_limit lowers a resolution until width times height fits 8192 x
 * 8192 pixels, and bitmap_refusal words why a page gives no pixels or too many. The expected pixel
 * counts follow from the 32-bit float product, truncated.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "corvelle/pdf/render.hpp"

namespace corvelle::pdf::render {
namespace {

// 612 points at 300 dpi is 2550 pixels; 792 gives 3299, not 3300, as the float product falls just
// short. Truncation goes toward zero, so -10.9 gives -10, values past int32 saturate at its ends,
// and NaN or 0 dpi give 0.
TEST(PixelExtent, TruncatesThe32BitProductAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    float points;
    std::uint32_t dpi;
    std::int32_t pixels;
  } cases[] = {
      {612, 300, 2550},    {792, 300, 3299},  // 3299.9998 as a 32-bit float
      {595, 300, 2479},    {842, 300, 3508},
      {612, 72, 612},      {0.5f, 72, 0},
      {-10.9f, 72, -10},   {1e30f, 300, kMax},
      {-1e30f, 300, kMin}, {std::numeric_limits<float>::quiet_NaN(), 300, 0},
      {612, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " at " << c.dpi);
    EXPECT_EQ(pixel_extent(c.points, c.dpi), c.pixels);
  }
}

TEST(HighestDpiWithinLimit, IsTheLargestResolutionWhoseBitmapFits) {
  constexpr std::uint64_t kLimit = std::uint64_t{8192} * 8192;
  // Widened to 64 bits before multiplying so sides near 30000 pixels cannot overflow.
  const auto pixels = [](float width, float height, std::uint32_t dpi) {
    return static_cast<std::uint64_t>(pixel_extent(width, dpi)) *
           static_cast<std::uint64_t>(pixel_extent(height, dpi));
  };
  // A1 at 300 dpi is 7016 x 9933 = 69689928 pixels, past the 67108864 limit, so it is lowered;
  // 14400 x 1 is 60000 x 4 and fits.
  const struct {
    float width, height;
    std::uint32_t dpi;
    bool lowered;
  } cases[] = {
      {612, 792, 300, false},  {1191, 1684, 300, false},  // letter, A2
      {1684, 2384, 300, true}, {2384, 3370, 300, true},   // A1, A0
      {8192, 8193, 72, true},  {14400, 14400, 300, true},
      {14400, 1, 300, false},  {0, 792, 300, false},  // no pixels at any resolution
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.dpi);
    const std::uint32_t dpi = highest_dpi_within_limit(c.width, c.height, c.dpi);
    // A lowered resolution must be the highest that fits: it fits, and one dpi more does not.
    EXPECT_EQ(dpi < c.dpi, c.lowered);
    if (c.lowered) {
      EXPECT_LE(pixels(c.width, c.height, dpi), kLimit);
      EXPECT_GT(pixels(c.width, c.height, dpi + 1), kLimit);
    }
  }
}

// A zero side gives the too-small refusal; 8192 x 8192 at 72 dpi sits exactly on the limit and is
// drawn, while 14400 points at 150 dpi comes to 29999 per side and is refused.
TEST(BitmapRefusal, SaysWhyAPageHasNoPixelsOrTooMany) {
  const struct {
    float width, height;
    std::uint32_t dpi;
    std::optional<std::string> refusal;
  } cases[] = {
      {612, 792, 300, std::nullopt},
      {8192, 8192, 72, std::nullopt},
      {0.001f, 0.001f, 300,
       "a page of 0.001x0.001 points is 0x0 pixels at 300 dpi, too small to draw"},
      {612, 0.1f, 300, "a page of 612x0.1 points is 2550x0 pixels at 300 dpi, too small to draw"},
      {612, 792, 0, "a page of 612x792 points is 0x0 pixels at 0 dpi, too small to draw"},
      {8192, 8193, 72,
       "a page of 8192x8193 points needs 8192x8193 pixels at 72 dpi, more than the limit of "
       "67108864 pixels"},
      {14400, 14400, 150,
       "a page of 14400x14400 points needs 29999x29999 pixels at 150 dpi, more than the limit of "
       "67108864 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.dpi);
    EXPECT_EQ(bitmap_refusal(c.width, c.height, c.dpi), c.refusal);
  }
}

}  // namespace
}  // namespace corvelle::pdf::render
