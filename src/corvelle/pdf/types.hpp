#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace corvelle::pdf {

// One character of a page's text layer; the box is in points from the page's top-left corner.
struct CharBox {
  char32_t ch = 0;
  float x0 = 0;                // left
  float y0 = 0;                // top
  float x1 = 0;                // right
  float y1 = 0;                // bottom
  std::optional<float> angle;  // degrees; absent when PDFium reports none or added the character
};

// One page as read from the PDF.
struct PageModel {
  std::vector<CharBox> chars;  // in text-layer order
  std::uint32_t page_index = 0;
  float width = 0;           // points
  float height = 0;          // points
  float image_coverage = 0;  // share of the page area under images, 0 to 1
};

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
