#include "corvelle/layout/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvelle::layout {
namespace {

// Points; far beyond any page, yet the sum or difference of two coordinates stays finite.
constexpr float kMaxCoordinate = 1e9f;

// The two ends of one axis, each non-finite end replaced by the other end or by 0.
std::pair<float, float> finite_ends(float low, float high) {
  const bool low_ok = std::isfinite(low);
  const bool high_ok = std::isfinite(high);
  if (low_ok && high_ok) {
    return {std::clamp(low, -kMaxCoordinate, kMaxCoordinate),
            std::clamp(high, -kMaxCoordinate, kMaxCoordinate)};
  }
  if (low_ok) {
    return finite_ends(low, low);
  }
  if (high_ok) {
    return finite_ends(high, high);
  }
  return {0.0f, 0.0f};
}

}  // namespace

BoundingBox finite_box(const BoundingBox& box) {
  const auto [x0, x1] = finite_ends(box.x0, box.x1);
  const auto [y0, y1] = finite_ends(box.y0, box.y1);
  return BoundingBox{x0, y0, x1, y1};
}

bool less_nan_last(float a, float b) {
  return !std::isnan(a) && (std::isnan(b) || a < b);
}

}  // namespace corvelle::layout
