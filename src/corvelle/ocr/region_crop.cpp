#include "corvelle/ocr/region_crop.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "corvelle/core/log.hpp"
#include "corvelle/ocr/float_cast.hpp"

namespace corvelle::ocr::ppocr_engine {

namespace {

constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";

float distance(PointF a, PointF b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The rectangle of `image` around the corners, each side at least one pixel.
RgbImage simple_crop(const RgbImage& image, const std::array<PointF, 4>& corners) {
  const auto [xmin, xmax, ymin, ymax] = extent_of(corners);
  const auto span = [](float lo, float hi, std::uint32_t size) {
    const std::uint32_t start =
        std::min(saturating_cast<std::uint32_t>(std::max(0.0f, lo)), size - 1);
    const std::uint32_t end = std::max(saturating_cast<std::uint32_t>(hi), start);
    const std::uint32_t length = std::clamp(end - start + 1, 1u, size - start);
    return std::pair(start, length);
  };
  const auto [x, w] = span(xmin, xmax, image.width);
  const auto [y, h] = span(ymin, ymax, image.height);
  return crop(image, x, y, w, h);
}

}  // namespace

RgbImage crop_region(const RgbImage& image, std::size_t index,
                     const std::array<PointF, 4>& corners) {
  const auto& [tl, tr, br, bl] = corners;
  const auto w =
      saturating_cast<std::uint32_t>(std::max(std::max(distance(tr, tl), distance(br, bl)), 1.0f));
  const auto h =
      saturating_cast<std::uint32_t>(std::max(std::max(distance(bl, tl), distance(br, tr)), 1.0f));
  const float right = static_cast<float>(w - 1);
  const float bottom = static_cast<float>(h - 1);
  const auto projection = projection_from_control_points(
      corners, {PointF{0, 0}, PointF{right, 0}, PointF{right, bottom}, PointF{0, bottom}});
  if (const auto inverse = projection ? invert(*projection) : std::nullopt) {
    return warp(image, *inverse, w, h);
  }
  log::trace(kTarget, "Perspective crop failed for region {}: {}, using simple crop", index,
             "Failed to compute perspective projection from control points");
  return simple_crop(image, corners);
}

}  // namespace corvelle::ocr::ppocr_engine
