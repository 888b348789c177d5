#pragma once

#include <array>
#include <cstddef>

#include "corvelle/ocr/image.hpp"

namespace corvelle::ocr::ppocr_engine {

// The text region `index` with corners top-left, top-right, bottom-right, bottom-left cut out of
// `image` and straightened by a perspective warp; a plain rectangular cut around the corners when
// no transform exists.
RgbImage crop_region(const RgbImage& image, std::size_t index,
                     const std::array<PointF, 4>& corners);

}  // namespace corvelle::ocr::ppocr_engine
