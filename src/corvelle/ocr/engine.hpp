#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvelle/layout/types.hpp"

namespace corvelle::ocr {

// One recognised text region of a page image.
struct OcrWord {
  std::string text;                // trimmed, never empty
  layout::BoundingBox bbox;        // image pixels
  float confidence = 0;            // percent
  std::uint32_t region_index = 0;  // detection order; regions without a word leave gaps
};

// The words read from one page image.
struct OcrResult {
  std::vector<OcrWord> words;  // reading order
  std::uint32_t page_index = 0;
  std::uint32_t image_width = 0;   // pixels
  std::uint32_t image_height = 0;  // pixels

  // Removes recognition noise: table rules read as pipes and dots, and lone low-confidence
  // characters other than digits and the symbols of amounts and dates.
  void filter_noise();
};

}  // namespace corvelle::ocr
