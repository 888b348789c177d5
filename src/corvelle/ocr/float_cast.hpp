#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Float-to-integer conversions that saturate at the target's range and give 0 for NaN, instead
// of the undefined behaviour of a plain cast.
namespace corvelle::ocr {

template <class To>
To saturating_cast(float value) {
  static_assert(std::numeric_limits<To>::is_integer);
  if (std::isnan(value)) {
    return 0;
  }
  constexpr auto kMin = static_cast<float>(std::numeric_limits<To>::min());
  // The float nearest to the maximum rounds up to 2^bits, one past it.
  constexpr auto kPastMax = static_cast<float>(std::numeric_limits<To>::max());
  if (value <= kMin) {
    return std::numeric_limits<To>::min();
  }
  if (value >= kPastMax) {
    return std::numeric_limits<To>::max();
  }
  return static_cast<To>(value);
}

// Rounds halves away from zero, then converts as `saturating_cast`.
template <class To>
To round_saturating(float value) {
  return saturating_cast<To>(std::round(value));
}

// `round_saturating<std::int32_t>` without a call into the maths library, for inner loops.
inline std::int32_t round_to_i32(float value) {
  constexpr float kLimit = 2147483648.0f;  // 2^31
  if (!(value > -kLimit && value < kLimit)) {
    return saturating_cast<std::int32_t>(value);
  }
  auto rounded = static_cast<std::int32_t>(value);
  // Exact: below 2^23 the value and its integer part share an exponent range; above, it is whole.
  const float fraction = value - static_cast<float>(rounded);
  if (fraction >= 0.5f) {
    ++rounded;
  } else if (fraction <= -0.5f) {
    --rounded;
  }
  return rounded;
}

}  // namespace corvelle::ocr
