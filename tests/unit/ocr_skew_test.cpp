/*
 * Builds synthetic grey pages of dark, evenly spaced slanted bands, which may be faint, noisy or
 * on shaded paper. It checks the dark threshold chosen for them, the skew angle measured from them
 * and their row-projection variance. The noise is seeded, so every run sees the same pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "corvelle/ocr/skew.hpp"

namespace corvelle::ocr::ppocr_engine {
namespace {

GreyImage white(std::uint32_t width, std::uint32_t height, std::uint8_t paper = 255) {
  // Widening to size_t before multiplying keeps the pixel count from wrapping in 32 bits.
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, paper)};
}

// Text-like lines across the image, each with direction (cos a, sin a) in image coordinates.
GreyImage lines_at(float degrees, std::uint8_t ink = 20, std::uint8_t paper = 255) {
  GreyImage image = white(800, 600, paper);
  const float slope = std::tan(degrees * 3.1415927f / 180.0f);
  for (int line = 0; line < 8; ++line) {
    // Eight bands are centred 60 rows apart, from row 80 to row 500, and each is nine pixels thick
    // from dy -4 to 4.
    const float y0 = 80.0f + static_cast<float>(line) * 60.0f;
    for (std::uint32_t x = 40; x < 760; ++x) {
      // Bands pivot on column 400, so row 80 at column 400 is ink at any angle. At 5.3 degrees the
      // ends move about 33 rows, which keeps every band inside the 600 rows.
      const float centre = y0 + (static_cast<float>(x) - 400.0f) * slope;
      for (int dy = -4; dy <= 4; ++dy) {
        const auto y = static_cast<std::uint32_t>(std::lround(centre) + dy);
        image.data[std::size_t{y} * image.width + x] = ink;
      }
    }
  }
  return image;
}

// Adds a fixed pseudo-random scanner noise of up to +-`amplitude` grey levels.
GreyImage noisy(GreyImage image, int amplitude) {
  std::uint32_t state = 12345;
  for (std::uint8_t& pixel : image.data) {
    // A linear congruential step from a fixed seed. The top eight bits modulo 2a+1, minus a, give
    // an offset from -a to +a, and the clamp keeps the result a byte.
    state = state * 1664525u + 1013904223u;
    const int offset = static_cast<int>(state >> 24) % (2 * amplitude + 1) - amplitude;
    pixel = static_cast<std::uint8_t>(std::clamp(pixel + offset, 0, 255));
  }
  return image;
}

// Dark type on a page whose lower half is shaded grey, as a form's tinted box.
GreyImage dark_lines_on_shaded_paper() {
  GreyImage image = lines_at(2.0f);
  // From row 300 down, only paper pixels turn grey; ink stays at 20.
  for (std::size_t i = std::size_t{300} * image.width; i < image.data.size(); ++i) {
    if (image.data[i] == 255) {
      image.data[i] = 180;
    }
  }
  return image;
}

TEST(DarkThreshold, KeepsTheFixedLevelUnlessThePageIsTooFaintForIt) {
  struct Case {
    const char* name;
    GreyImage image;
  };
  const Case fixed[] = {
      {"dark type", lines_at(2.0f)},
      {"dark type on shaded paper", dark_lines_on_shaded_paper()},
      {"blank page", white(300, 200)},
      {"blank grey page with noise", noisy(white(800, 600, 235), 12)},
      {"no pixels", white(0, 0)},
  };
  for (const Case& c : fixed) {
    SCOPED_TRACE(c.name);
    // Every one of these pages keeps the fixed level, an image with no pixels included.
    EXPECT_EQ(dark_threshold(c.image), kDarkBelow);
  }
  for (const GreyImage& faint :
       {lines_at(2.0f, 145, 235), noisy(lines_at(2.0f, 145, 235), 12), lines_at(-1.0f, 180, 240)}) {
    const std::uint8_t threshold = dark_threshold(faint);
    // Row 80 at column 400 is the first band's centre and pixel 0 is paper. So the threshold must
    // land above the faint ink but not above the paper.
    EXPECT_GT(threshold, faint.data[std::size_t{80} * faint.width + 400]);
    EXPECT_LE(threshold, faint.data[0]);
  }
}

TEST(SkewAngle, IsZeroWithoutDarkPixels) {
  EXPECT_EQ(detect_skew_angle(white(300, 200), 5.0f), 0.0f);
}

TEST(SkewAngle, IsZeroForALevelLine) {
  GreyImage image = white(400, 300);
  // Rows 146 to 153 are made black, an eight-row level band across the middle.
  for (std::size_t i = 146 * 400; i < 154 * 400; ++i) {
    image.data[i] = 0;
  }
  EXPECT_EQ(detect_skew_angle(image, 5.0f), 0.0f);
}

TEST(SkewAngle, MeasuresLinesFallingOrRisingTowardsTheRight) {
  for (const float degrees : {2.0f, -2.0f, 3.3f}) {
    SCOPED_TRACE(degrees);
    // Angles are in degrees and must land within 0.15. The 5.3-degree test below shows the search
    // can go past the 5-degree argument.
    EXPECT_NEAR(detect_skew_angle(lines_at(degrees), 5.0f), degrees, 0.15f);
  }
}

TEST(SkewAngle, MeasuresFaintTypeOnGreyPaper) {
  for (const float degrees : {2.0f, -2.0f, 3.3f}) {
    SCOPED_TRACE(degrees);
    EXPECT_NEAR(detect_skew_angle(noisy(lines_at(degrees, 145, 235), 12), 5.0f), degrees, 0.15f);
  }
}

TEST(SkewAngle, FineSearchCanPassTheCoarseRange) {
  EXPECT_NEAR(detect_skew_angle(lines_at(5.3f), 5.0f), 5.3f, 0.15f);
}

TEST(ProjectionVariance, IsNaNWithoutRowsAndLargestAlongTheLines) {
  // A zero-height image gives NaN rather than 0. On 2-degree bands the variance at 2 degrees
  // exceeds both 0 and -2.
  EXPECT_TRUE(std::isnan(calculate_projection_variance(white(10, 0), 10, 0, 0.0f)));
  const GreyImage image = lines_at(2.0f);
  EXPECT_GT(calculate_projection_variance(image, 800, 600, 2.0f),
            calculate_projection_variance(image, 800, 600, 0.0f));
  EXPECT_GT(calculate_projection_variance(image, 800, 600, 2.0f),
            calculate_projection_variance(image, 800, 600, -2.0f));
}

}  // namespace
}  // namespace corvelle::ocr::ppocr_engine
