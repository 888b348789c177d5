#pragma once

#include <array>
#include <cstddef>

#include "corvelle/ocr/image.hpp"

namespace corvelle::ocr::ppocr_engine {

// How far a region is widened before it is cut out, each in fractions of the region's height.
struct CropMargin {
  float along = 0;   // before its first and after its last letter
  float across = 0;  // above and below its line
};

// The detector's boxes hug the letters, so a faint decimal point or comma at the baseline lies on
// the very edge of a tight cut and the recogniser loses it ("763.01" read "763 01"), and so does a
// trailing minus at the end of a line ("131.07-"); with this margin most are kept. Of the margins
// measured on poor scans (wider, narrower, along or across the line only; bench/README.md), this
// one is second best both in rows read at their printed amounts and in rows read whole; each of
// the two leaders falls well behind in the other.
constexpr CropMargin kRecognitionMargin{0.15f, 0.15f};

// The text region `index` with corners top-left, top-right, bottom-right, bottom-left, widened
// along its own sides by `margin`, cut out of `image` and straightened by a perspective warp; a
// plain rectangular cut around the widened corners when no transform exists.
RgbImage crop_region(const RgbImage& image, std::size_t index, const std::array<PointF, 4>& corners,
                     CropMargin margin = kRecognitionMargin);

// The corners moved outwards along the region's own sides: its ends by `margin.along`, its top and
// bottom by `margin.across`, both times its height (the longer of its left and right sides);
// unchanged for a region without extent.
std::array<PointF, 4> widen_region(const std::array<PointF, 4>& corners, CropMargin margin);

}  // namespace corvelle::ocr::ppocr_engine
