/*
 * Checks the float-to-integer conversions. saturating_cast drops the fraction, clamps to the
 * target's range and maps NaN to 0; round_saturating rounds 741.5 up to 742 and clamps negatives
 * to 0 for unsigned types. round_to_i32 must match round_saturating<int32_t> on every value tried.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvelle/ocr/float_cast.hpp"

namespace corvelle::ocr {
namespace {

TEST(FloatCast, SaturatesAndMapsNaNToZero) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(saturating_cast<std::int32_t>(std::nanf("")), 0);
  EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-inf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::uint32_t>(-0.7f), 0u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(741.9f), 741u);
  EXPECT_EQ(round_saturating<std::uint32_t>(741.5f), 742u);
  EXPECT_EQ(round_saturating<std::uint32_t>(-3.0f), 0u);
}

TEST(FloatCast, InlineRoundingMatchesTheLibrary) {
  const auto check = [](float value) {
    ASSERT_EQ(round_to_i32(value), round_saturating<std::int32_t>(value)) << value;
  };
  // Every quarter step from -50000 to 50000, each with the neighbouring floats on either side,
  // covers exact halves and the values just off them.
  for (int k = -200000; k <= 200000; ++k) {
    const float value = static_cast<float>(k) * 0.25f;
    check(value);
    check(std::nextafter(value, 1e10f));
    check(std::nextafter(value, -1e10f));
  }
  // Edge values: the largest float below 0.5, halves near 2^23 where float spacing reaches 1,
  // values at and beyond the int32 limits, infinity and NaN.
  for (float value : {0.49999997f, -0.49999997f, 8388607.5f, -8388607.5f, 8388609.0f, 2147483520.0f,
                      -2147483648.0f, 2147483648.0f, 1e20f, -1e20f,
                      std::numeric_limits<float>::infinity(), std::nanf("")}) {
    check(value);
  }
}

}  // namespace
}  // namespace corvelle::ocr
