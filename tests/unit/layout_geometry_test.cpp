/*
 * Tests two float helpers. finite_box replaces the non-finite coordinates of a box, and
 * less_nan_last is a sort ordering that puts NaN after every number. Each case table traces its
 * rows by name or by value, so a failing row is easy to find.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvelle/layout/geometry.hpp"

namespace corvelle::layout {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A broken coordinate copies the other end on its axis: {NaN, 5, 20, 15} becomes {20, 5, 20, 15}.
// When both ends are broken, both become 0. Every result is clamped to plus or minus one billion,
// including a huge partner copied into a NaN slot.
TEST(FiniteBox, NonFiniteCoordinateTakesItsPartnerOnTheSameAxis) {
  const struct {
    const char* name;
    BoundingBox box;
    BoundingBox finite;
  } cases[] = {
      {"finite box unchanged", {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"NaN x0", {kNan, 5, 20, 15}, {20, 5, 20, 15}},
      {"infinite width", {10, 5, kInf, 15}, {10, 5, 10, 15}},
      {"-inf y0", {10, -kInf, 20, 15}, {10, 15, 20, 15}},
      {"NaN y1", {10, 5, 20, kNan}, {10, 5, 20, 5}},
      {"both x ends broken", {kNan, 5, kInf, 15}, {0, 5, 0, 15}},
      {"both y ends broken", {10, -kInf, 20, kNan}, {10, 0, 20, 0}},
      {"all NaN", {kNan, kNan, kNan, kNan}, {0, 0, 0, 0}},
      {"beyond a billion points", {-3e38f, 0, 3e38f, 2e9f}, {-1e9f, 0, 1e9f, 1e9f}},
      {"huge partner of a NaN", {kNan, 0, 3e38f, 10}, {1e9f, 0, 1e9f, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finite_box(c.box), c.finite);
  }
}

TEST(LessNanLast, OrdersNumbersAscendingAndNanAfterThem) {
  const struct {
    float a;
    float b;
    bool less;
  } cases[] = {
      {1, 2, true},     {2, 1, false},       {1, 1, false},    {1, kNan, true},
      {kNan, 1, false}, {kNan, kNan, false}, {-kInf, 1, true}, {kInf, kNan, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " < " + std::to_string(c.b));
    EXPECT_EQ(less_nan_last(c.a, c.b), c.less);
  }
}

// std::sort needs a strict weak ordering, which plain less-than is not once NaN is present. Every
// third index from 0 to 198 gives a NaN, which is 67 values. They must come after one ascending
// run of numbers.
TEST(LessNanLast, SortsAnyMixOfNumbersAndNan) {
  std::vector<float> values;
  for (int i = 0; i < 200; ++i) {
    values.push_back(i % 3 == 0 ? kNan : static_cast<float>((i * 37) % 101));
  }
  std::sort(values.begin(), values.end(), less_nan_last);
  const auto first_nan =
      std::find_if(values.begin(), values.end(), [](float v) { return std::isnan(v); });
  EXPECT_TRUE(std::is_sorted(values.begin(), first_nan));
  EXPECT_TRUE(std::all_of(first_nan, values.end(), [](float v) { return std::isnan(v); }));
  EXPECT_EQ(values.end() - first_nan, 67);
}

}  // namespace
}  // namespace corvelle::layout
