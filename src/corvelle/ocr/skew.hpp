#pragma once

#include <cstdint>

#include "corvelle/ocr/image.hpp"

namespace corvelle::ocr::ppocr_engine {

// The variance of the dark-pixel counts of the rows of `image` viewed as turned by `angle`
// degrees, sampling every fourth row and column; NaN when `height` is 0.
double calculate_projection_variance(const GreyImage& image, std::uint32_t width,
                                     std::uint32_t height, float angle);

// The angle in degrees (positive: lines falling towards the right) whose view has the sharpest
// row profile: half-degree steps within +-`max_angle`, then tenth-degree steps around the best.
float detect_skew_angle(const GreyImage& image, float max_angle);

}  // namespace corvelle::ocr::ppocr_engine
