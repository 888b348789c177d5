/*
 * Converts an interleaved 8-bit three-channel image into a planar float tensor in either of two
 * layouts for the models.
 */
#include "corvelle/ocr/tensor.hpp"

namespace corvelle::ocr::ppocr_engine {

namespace {

constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};  // of red, green, blue in 0..1
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

}  // namespace

FloatTensor image_to_tensor(const RgbImage& image, bool bgr) {
  const std::size_t plane = std::size_t{image.width} * image.height;
  FloatTensor tensor;
  tensor.shape = {1, 3, std::int64_t{image.height}, std::int64_t{image.width}};
  tensor.data.assign(plane * 3, 0.0f);
  for (std::size_t i = 0; i < plane; ++i) {
    const std::uint8_t* p = &image.data[i * 3];
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = static_cast<float>(p[c]) / 255.0f;
      if (bgr) {
        // Plane 2 - c reverses the channel order, and no mean or deviation is applied.
        tensor.data[(2 - c) * plane + i] = v;
      } else {
        // Example: a first-channel byte of 255 gives (1 - 0.485) / 0.229, about 2.249.
        tensor.data[c * plane + i] = (v + -kMean[c]) / kStd[c];
      }
    }
  }
  return tensor;
}

}  // namespace corvelle::ocr::ppocr_engine
