#include <gtest/gtest.h>

#include <limits>

#include "corvelle/pdf/render.hpp"

namespace corvelle::pdf::render {
namespace {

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

}  // namespace
}  // namespace corvelle::pdf::render
