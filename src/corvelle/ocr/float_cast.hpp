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

}  // namespace corvelle::ocr
