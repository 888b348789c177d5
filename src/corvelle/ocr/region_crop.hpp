#pragma once

#include <array>
#include <cstddef>

#include "corvelle/ocr/image.hpp"

namespace corvelle::ocr::ppocr_engine {

// Fraction of a region's height added on every side before it is cut out. The detector's boxes
// hug the letters, so a faint decimal point or comma at the baseline lies on the very edge of a
// tight cut and the recogniser loses it ("763.01" read "763 01"); with this margin it does not.
constexpr float kRecognitionMargin = 0.15f;

// The text region `index` with corners top-left, top-right, bottom-right, bottom-left, widened
// along its own sides by `margin` times its height, cut out of `image` and straightened by a
// perspective warp; a plain rectangular cut around the widened corners when no transform exists.
RgbImage crop_region(const RgbImage& image, std::size_t index, const std::array<PointF, 4>& corners,
                     float margin = kRecognitionMargin);

// The corners moved outwards along the region's own sides by `margin` times its height (the longer
// of its left and right sides); unchanged for a region without extent.
std::array<PointF, 4> widen_region(const std::array<PointF, 4>& corners, float margin);

}  // namespace corvelle::ocr::ppocr_engine
