#include <gtest/gtest.h>

#include <cmath>

#include "corvelle/ocr/skew.hpp"

namespace corvelle::ocr::ppocr_engine {
namespace {

GreyImage white(std::uint32_t width, std::uint32_t height) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 255)};
}

// Text-like lines across the image, each with direction (cos a, sin a) in image coordinates.
GreyImage lines_at(float degrees) {
  GreyImage image = white(800, 600);
  const float slope = std::tan(degrees * 3.1415927f / 180.0f);
  for (int line = 0; line < 8; ++line) {
    const float y0 = 80.0f + static_cast<float>(line) * 60.0f;
    for (std::uint32_t x = 40; x < 760; ++x) {
      const float centre = y0 + (static_cast<float>(x) - 400.0f) * slope;
      for (int dy = -4; dy <= 4; ++dy) {
        const auto y = static_cast<std::uint32_t>(std::lround(centre) + dy);
        image.data[std::size_t{y} * image.width + x] = 20;
      }
    }
  }
  return image;
}

TEST(SkewAngle, IsZeroWithoutDarkPixels) {
  EXPECT_EQ(detect_skew_angle(white(300, 200), 5.0f), 0.0f);
}

TEST(SkewAngle, IsZeroForALevelLine) {
  GreyImage image = white(400, 300);
  for (std::size_t i = 146 * 400; i < 154 * 400; ++i) {
    image.data[i] = 0;
  }
  EXPECT_EQ(detect_skew_angle(image, 5.0f), 0.0f);
}

TEST(SkewAngle, MeasuresLinesFallingOrRisingTowardsTheRight) {
  for (const float degrees : {2.0f, -2.0f, 3.3f}) {
    SCOPED_TRACE(degrees);
    EXPECT_NEAR(detect_skew_angle(lines_at(degrees), 5.0f), degrees, 0.15f);
  }
}

TEST(SkewAngle, FineSearchCanPassTheCoarseRange) {
  EXPECT_NEAR(detect_skew_angle(lines_at(5.3f), 5.0f), 5.3f, 0.15f);
}

TEST(ProjectionVariance, IsNaNWithoutRowsAndLargestAlongTheLines) {
  EXPECT_TRUE(std::isnan(calculate_projection_variance(white(10, 0), 10, 0, 0.0f)));
  const GreyImage image = lines_at(2.0f);
  EXPECT_GT(calculate_projection_variance(image, 800, 600, 2.0f),
            calculate_projection_variance(image, 800, 600, 0.0f));
  EXPECT_GT(calculate_projection_variance(image, 800, 600, 2.0f),
            calculate_projection_variance(image, 800, 600, -2.0f));
}

}  // namespace
}  // namespace corvelle::ocr::ppocr_engine
