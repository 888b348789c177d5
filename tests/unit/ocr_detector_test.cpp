/*
 * Checks the rule deciding whether a PDF page needs OCR: fewer characters than the limit together
 * with image coverage strictly above the fraction, with one debug line per decision naming the
 * page by its one-based number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvelle/core/log.hpp"
#include "corvelle/ocr/detector.hpp"

namespace corvelle::ocr::detector {
namespace {

using ::testing::ElementsAre;

// Page index 2 is logged as "Page 3"; only the number of characters matters, not their values.
pdf::PageModel page_with(std::size_t chars, float coverage) {
  pdf::PageModel page;
  page.page_index = 2;
  page.chars.resize(chars, pdf::CharBox{U'x', 0, 0, 1, 1, std::nullopt});
  page.image_coverage = coverage;
  return page;
}

TEST(PageNeedsOcr, FewCharactersAndCoverageStrictlyAboveTheLimit) {
  const struct {
    std::size_t chars;
    float coverage;
    bool needs_ocr;
    const char* line;
  } cases[] = {
      {99, 0.5f, false, "Page 3 is ePDF: image coverage 50.0% <= 50.0%, 99 chars"},
      {99, 0.51f, true, "Page 3 needs OCR: image coverage 51.0% > 50.0%, only 99 chars"},
      {100, 1.0f, false, "Page 3 using PDFium: has 100 chars (>= 100), image coverage 100.0%"},
      {0, 1.0f, true, "Page 3 needs OCR: image coverage 100.0% > 50.0%, only 0 chars"},
      {0, 0.0f, false, "Page 3 is ePDF: image coverage 0.0% <= 50.0%, 0 chars"},
  };
  // With 100 characters the page meets the limit and uses its text layer whatever its coverage; at
  // exactly 50% coverage a page with few characters is still not OCRed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    log::Capture capture;
    EXPECT_EQ(page_needs_ocr(page_with(c.chars, c.coverage), 100, 0.5f), c.needs_ocr);
    EXPECT_THAT(capture.messages(log::Level::Debug, "corvelle::ocr::detector"),
                ElementsAre(c.line));
  }
}

TEST(PageNeedsOcr, CoverageThatIsNotANumberIsNotAboveTheLimit) {
  // NaN compares false against the limit, so such a coverage never counts as above it.
  EXPECT_FALSE(page_needs_ocr(page_with(0, std::numeric_limits<float>::quiet_NaN()), 100, 0.5f));
}

}  // namespace
}  // namespace corvelle::ocr::detector
