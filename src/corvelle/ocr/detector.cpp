/*
 * Decides whether a page's text is taken from its PDF characters or must be read by OCR, and logs
 * the reason at debug. A page goes to OCR only when it has fewer characters than the minimum and
 * images cover more than the limit. page_needs_ocr gives the same answer as is_scanned, but checks
 * the count first so that each of its three outcomes gets its own message.
 */
#include "corvelle/ocr/detector.hpp"

#include <string_view>

#include "corvelle/core/log.hpp"

namespace corvelle::ocr::detector {
namespace {

constexpr std::string_view kTarget = "corvelle::ocr::detector";

}  // namespace

bool is_scanned(const pdf::PageModel& page, std::size_t min_text_chars, float max_image_coverage) {
  return page.chars.size() < min_text_chars && page.image_coverage > max_image_coverage;
}

bool page_needs_ocr(const pdf::PageModel& page, std::size_t min_text_chars,
                    float max_image_coverage) {
  // Pages are numbered from 1 in the log, while page_index counts from 0.
  const std::uint32_t number = page.page_index + 1;
  const std::size_t chars = page.chars.size();
  const float coverage_percent = page.image_coverage * 100.0f;
  const float limit_percent = max_image_coverage * 100.0f;
  if (chars >= min_text_chars) {
    log::debug(kTarget, "Page {} using PDFium: has {} chars (>= {}), image coverage {:.1f}%",
               number, chars, min_text_chars, coverage_percent);
    return false;
  }
  if (is_scanned(page, min_text_chars, max_image_coverage)) {
    log::debug(kTarget, "Page {} needs OCR: image coverage {:.1f}% > {:.1f}%, only {} chars",
               number, coverage_percent, limit_percent, chars);
    return true;
  }
  log::debug(kTarget, "Page {} is ePDF: image coverage {:.1f}% <= {:.1f}%, {} chars", number,
             coverage_percent, limit_percent, chars);
  return false;
}

}  // namespace corvelle::ocr::detector
