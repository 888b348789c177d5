#pragma once

#include <cstdint>

#include "corvelle/ocr/image.hpp"

namespace corvelle::ocr::ppocr_engine {

// The grey value below which a pixel counts as dark (ink).
inline constexpr std::uint8_t kDarkBelow = 128;

// The dark threshold for the skew measure of `image`: kDarkBelow wherever at least a thousandth of
// the sampled pixels (every fourth row and column) lie below it; on a page too faint for that, the
// level that splits the samples into ink and paper (Otsu's threshold), when the two differ by at
// least 32 grey levels, else kDarkBelow.
std::uint8_t dark_threshold(const GreyImage& image);

// The variance of the dark-pixel counts (below `dark_below`) of the rows of `image` viewed as
// turned by `angle` degrees, sampling every fourth row and column; NaN when `height` is 0.
double calculate_projection_variance(const GreyImage& image, std::uint32_t width,
                                     std::uint32_t height, float angle,
                                     std::uint8_t dark_below = kDarkBelow);

// The angle in degrees (positive: lines falling towards the right) whose view has the sharpest
// row profile: half-degree steps within +-`max_angle`, then tenth-degree steps around the best;
// dark pixels are those below `dark_threshold(image)`.
float detect_skew_angle(const GreyImage& image, float max_angle);

}  // namespace corvelle::ocr::ppocr_engine
