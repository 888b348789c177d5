/*
 * Cuts one detected text quadrilateral out of a page image as an upright rectangle. widen_region
 * pushes the corners out by a share of the region's height. crop_region maps the widened corners
 * onto a w x h rectangle by a perspective transform and warps through its inverse. simple_crop is
 * the fallback when no such transform exists.
 */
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
    // start is clamped into the image and end kept at or after it, so the span holds 1 to size -
    // start pixels. For example, lo -3.2, hi 10.0 and size 8 give start 0, end 10 and length 11,
    // cut to 8.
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

// `v` scaled to length `length`; zero for a zero vector.
PointF scaled_to(PointF v, float length) {
  const float norm = std::sqrt(v.x * v.x + v.y * v.y);
  return norm == 0.0f ? PointF{0, 0} : PointF{v.x / norm * length, v.y / norm * length};
}

}  // namespace

std::array<PointF, 4> widen_region(const std::array<PointF, 4>& corners, CropMargin margin) {
  const auto& [tl, tr, br, bl] = corners;
  // With margin 0.15 and side lengths 20 and 22, height is 22. Each corner then moves 3.3 pixels
  // along the top edge's direction and 3.3 along the left edge's.
  const float height = std::max(distance(bl, tl), distance(br, tr));
  const PointF along = scaled_to(PointF{tr.x - tl.x, tr.y - tl.y}, margin.along * height);
  const PointF down = scaled_to(PointF{bl.x - tl.x, bl.y - tl.y}, margin.across * height);
  return {PointF{tl.x - along.x - down.x, tl.y - along.y - down.y},
          PointF{tr.x + along.x - down.x, tr.y + along.y - down.y},
          PointF{br.x + along.x + down.x, br.y + along.y + down.y},
          PointF{bl.x - along.x + down.x, bl.y - along.y + down.y}};
}

RgbImage crop_region(const RgbImage& image, std::size_t index, const std::array<PointF, 4>& tight,
                     CropMargin margin) {
  const std::array<PointF, 4> corners = widen_region(tight, margin);
  const auto& [tl, tr, br, bl] = corners;
  const auto w =
      saturating_cast<std::uint32_t>(std::max(std::max(distance(tr, tl), distance(br, bl)), 1.0f));
  const auto h =
      saturating_cast<std::uint32_t>(std::max(std::max(distance(bl, tl), distance(br, tr)), 1.0f));
  // The corners map to the first and last pixel columns and rows, hence w - 1 and h - 1.
  const float right = static_cast<float>(w - 1);
  const float bottom = static_cast<float>(h - 1);
  const auto projection = projection_from_control_points(
      corners, {PointF{0, 0}, PointF{right, 0}, PointF{right, bottom}, PointF{0, bottom}});
  // warp samples the source for each output pixel, so it needs the output-to-source inverse. A
  // missing projection and a non-invertible one both fall back to the plain cut.
  if (const auto inverse = projection ? invert(*projection) : std::nullopt) {
    return warp(image, *inverse, w, h);
  }
  log::trace(kTarget, "Perspective crop failed for region {}: {}, using simple crop", index,
             "Failed to compute perspective projection from control points");
  return simple_crop(image, corners);
}

}  // namespace corvelle::ocr::ppocr_engine
