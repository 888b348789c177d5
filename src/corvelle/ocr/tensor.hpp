#pragma once

#include "corvelle/ocr/image.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"

namespace corvelle::ocr::ppocr_engine {

// How pixel bytes become model input values.
enum class TensorForm {
  ImageNet,  // red, green, blue planes with the ImageNet mean and deviation: the detector's input
  Centered,  // red, green, blue planes scaled to -1..1: what the older recognisers were trained on
  BgrUnit,   // blue, green, red planes scaled to 0..1: the PP-OCRv5 recognisers' input
};

// The model input [1, 3, H, W] of `image` in the given form.
FloatTensor image_to_tensor(const RgbImage& image, TensorForm form);

}  // namespace corvelle::ocr::ppocr_engine
