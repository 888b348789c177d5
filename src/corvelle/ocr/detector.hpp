#pragma once

#include <cstddef>

#include "corvelle/pdf/types.hpp"

namespace corvelle::ocr::detector {

// Whether a page is scanned and must be read by OCR: it has fewer than `min_text_chars`
// characters and images cover more than `max_image_coverage` of it.
bool is_scanned(const pdf::PageModel& page, std::size_t min_text_chars, float max_image_coverage);

// `is_scanned`, logging the decision at debug.
bool page_needs_ocr(const pdf::PageModel& page, std::size_t min_text_chars,
                    float max_image_coverage);

}  // namespace corvelle::ocr::detector
