/*
 * Turns the recogniser's output into text. recognition_width picks a crop's input width, keeping
 * its aspect ratio at height 48. decode_output checks the [batch, T, K] tensor's shape and size,
 * then hands it to ctc_decode. ctc_decode keeps each step's best class and averages the kept
 * scores into a confidence.
 */
#include "corvelle/ocr/recognition.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "corvelle/core/error.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/ocr/float_cast.hpp"

namespace corvelle::ocr::ppocr_engine {

namespace {

constexpr float kInputHeight = 48.0f;      // pixels
constexpr std::uint32_t kMaxWidth = 1280;  // pixels

}  // namespace

std::uint32_t recognition_width(std::uint32_t width, std::uint32_t height) {
  const float ratio = kInputHeight / static_cast<float>(height);
  // Example: a 200 x 32 crop gives ratio 1.5 and width 300, while a 4000 x 48 crop gives 4000,
  // which the next line cuts to 1280.
  const auto scaled = round_saturating<std::uint32_t>(static_cast<float>(width) * ratio);
  return std::min(std::max(scaled, 1u), kMaxWidth);
}

DecodedText ctc_decode(std::span<const float> scores, std::size_t steps, std::size_t classes,
                       const std::vector<char32_t>& dict) {
  DecodedText decoded;
  if (classes == 0) {
    return decoded;
  }
  // prev starts as the blank, so a first real class is kept, and a blank step in between resets
  // it: best classes 0,3,3,0,3,5 give dict[3], dict[3], dict[5].
  std::size_t prev = 0;
  float kept_sum = 0.0f;
  std::size_t kept = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const std::span<const float> step = scores.subspan(t * classes, classes);
    std::size_t k = 0;
    // Strict > keeps the lowest class on ties.
    float m = step[0];
    for (std::size_t c = 1; c < classes; ++c) {
      if (step[c] > m) {
        k = c;
        m = step[c];
      }
    }
    if (k != 0 && k != prev && k < dict.size()) {
      unicode::append_utf8(decoded.text, dict[k]);
      kept_sum += m;
      ++kept;
    }
    prev = k;
  }
  decoded.confidence = kept == 0 ? 0.0f : kept_sum / static_cast<float>(kept) * 100.0f;
  return decoded;
}

DecodedText decode_output(const FloatView& output, const std::vector<char32_t>& dict) {
  if (output.shape.size() != 3) {
    throw Error(fmt::format("Expected 3D output tensor, got {}D", output.shape.size()));
  }
  const std::int64_t batch = output.shape[0];
  const std::int64_t steps = output.shape[1];
  const std::int64_t classes = output.shape[2];
  if (batch < 0 || steps < 0 || classes < 0) {
    throw Error("Recognition output has a negative dimension");
  }
  // The product is taken in 64 bits. Data is read from its start, so only batch entry 0 is
  // decoded, and zero steps decode to empty text whatever the data holds.
  const auto needed = static_cast<std::uint64_t>(steps) * static_cast<std::uint64_t>(classes);
  if (steps > 0 && (batch == 0 || needed > output.data.size())) {
    throw Error(fmt::format("Recognition output [{}, {}, {}] holds {} values, too few to decode",
                            batch, steps, classes, output.data.size()));
  }
  return ctc_decode(output.data, static_cast<std::size_t>(steps), static_cast<std::size_t>(classes),
                    dict);
}

}  // namespace corvelle::ocr::ppocr_engine
