#pragma once

#include <cstdint>
#include <vector>

namespace corvelle::pdf {

// One page drawn into a bitmap for OCR.
struct RenderedPage {
  // Rows from the top, each left to right, 4 bytes per pixel: red, green, blue, alpha.
  std::vector<std::uint8_t> pixels;
  std::uint32_t page_index = 0;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  float page_width = 0;      // points
  float page_height = 0;     // points
};

}  // namespace corvelle::pdf
