#pragma once

#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"

namespace corvelle::ocr::ppocr_engine {

// The model input [1, 3, H, W] of `image`: blue, green, red planes scaled to 0..1 when `bgr` is
// set, else red, green, blue planes with the ImageNet mean and deviation.
FloatTensor image_to_tensor(const RgbImage& image, bool bgr);

}  // namespace corvelle::ocr::ppocr_engine
