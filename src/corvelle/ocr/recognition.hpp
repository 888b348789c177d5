#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "corvelle/ocr/onnx_runtime.hpp"

// The pure steps of text recognition: the model's input width and greedy CTC decoding.
namespace corvelle::ocr::ppocr_engine {

// The width at which a crop of `width` x `height` is fed to the recogniser at height 48: the
// aspect ratio kept, at least 1 and at most 1280.
std::uint32_t recognition_width(std::uint32_t width, std::uint32_t height);

struct DecodedText {
  std::string text;
  float confidence = 0;  // percent: mean of the kept step maxima times 100
};

// Greedy CTC decoding of `steps` x `classes` scores (row by row): the best class of each step,
// blanks (class 0) and direct repeats dropped, classes beyond `dict` ignored.
DecodedText ctc_decode(std::span<const float> scores, std::size_t steps, std::size_t classes,
                       const std::vector<char32_t>& dict);

// Decodes batch entry 0 of the recogniser's [batch, T, K] output. Throws Error when the output
// has another rank or lacks values for its steps.
DecodedText decode_output(const FloatView& output, const std::vector<char32_t>& dict);

}  // namespace corvelle::ocr::ppocr_engine
