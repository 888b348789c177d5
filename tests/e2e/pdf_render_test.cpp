#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/pdf/render.hpp"
#include "scoped_environment.hpp"

namespace corvelle::pdf::render {
namespace {

namespace fs = std::filesystem;
using corvelle::testing::kPageFixtures;
using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PageRendering : public ::testing::Test {
 protected:
  ScopedEnv env_{"PDFIUM_LIB_PATH", kRealPdfium.string()};
};

std::array<std::uint8_t, 4> pixel(const RenderedPage& page, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * page.width + x) * 4;
  return {page.pixels[at], page.pixels[at + 1], page.pixels[at + 2], page.pixels[at + 3]};
}

Error render_error(const fs::path& path, std::uint32_t page_index, std::uint32_t dpi) {
  try {
    render_page(path, page_index, dpi);
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "rendering succeeded";
  return Error("");
}

TEST_F(PageRendering, SizeFollowsThePageAtTheResolution) {
  const struct {
    const char* file;
    std::uint32_t width;
    std::uint32_t height;
    float page_width;
    float page_height;
  } cases[] = {
      {"text_line.pdf", 2550, 3299, 612, 792},
      {"empty_a4.pdf", 2479, 3508, 595, 842},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RenderedPage page = render_page(kPageFixtures / c.file, 0, 300);
    EXPECT_EQ(page.page_index, 0u);
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
    EXPECT_EQ(page.page_width, c.page_width);
    EXPECT_EQ(page.page_height, c.page_height);
    EXPECT_EQ(page.pixels.size(), std::size_t{c.width} * c.height * 4);
  }
}

TEST_F(PageRendering, TurnedScanIsDrawnWholeAsDisplayed) {
  // A landscape scan stored as a Letter portrait page with /Rotate 90 or 270. Each line's first
  // letter, drawn from its left edge and baseline (points from the displayed top-left corner);
  // several lie beyond the portrait's width of 612 points, where a bitmap of the stored size ends.
  const struct {
    float x;
    float baseline;
  } letters[] = {{72, 80}, {72, 160}, {680, 160}, {640, 300}, {72, 560}, {660, 560}};
  constexpr float kLetterWidth = 6;   // points, a little less than any first letter
  constexpr float kLetterHeight = 6;  // points above the baseline, under the digits' height
  constexpr std::uint32_t kDpi = 72;  // one pixel per point
  for (const char* file : {"turned_scan_90.pdf", "turned_scan_270.pdf"}) {
    SCOPED_TRACE(file);
    const RenderedPage page = render_page(kPageFixtures / file, 0, kDpi);
    EXPECT_EQ(page.page_width, 792.0f);
    EXPECT_EQ(page.page_height, 612.0f);
    ASSERT_EQ(page.width, 792u);
    ASSERT_EQ(page.height, 612u);
    for (const auto& letter : letters) {
      SCOPED_TRACE(::testing::Message() << letter.x << ", " << letter.baseline);
      std::uint8_t darkest = 255;
      for (auto y = static_cast<std::uint32_t>(letter.baseline - kLetterHeight);
           y < static_cast<std::uint32_t>(letter.baseline); ++y) {
        for (auto x = static_cast<std::uint32_t>(letter.x);
             x < static_cast<std::uint32_t>(letter.x + kLetterWidth); ++x) {
          darkest = std::min(darkest, pixel(page, x, y)[0]);
        }
      }
      EXPECT_LT(darkest, 128);
    }
    // The scan's light paper reaches the bottom-right corner: no band is left blank.
    EXPECT_THAT(pixel(page, page.width - 1, page.height - 1), ElementsAre(250, 250, 250, 255));
  }
}

TEST_F(PageRendering, BlankPageIsOpaqueWhite) {
  const RenderedPage page = render_page(kPageFixtures / "empty_a4.pdf", 0, 72);
  EXPECT_TRUE(std::all_of(page.pixels.begin(), page.pixels.end(),
                          [](std::uint8_t byte) { return byte == 255; }));
}

TEST_F(PageRendering, RedAreaArrivesAsRedGreenBlueAlpha) {
  // The square spans (100, 100) to (200, 200) points from the top-left corner.
  const struct { std::uint32_t dpi; } cases[] = {{72}, {300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    const RenderedPage page = render_page(kPageFixtures / "red_area.pdf", 0, c.dpi);
    const auto at = [&](float points) {
      return static_cast<std::uint32_t>(points * static_cast<float>(c.dpi) / 72.0f);
    };
    EXPECT_THAT(pixel(page, at(101), at(101)), ElementsAre(255, 0, 0, 255));
    EXPECT_THAT(pixel(page, at(150), at(150)), ElementsAre(255, 0, 0, 255));
    EXPECT_THAT(pixel(page, at(199), at(199)), ElementsAre(255, 0, 0, 255));
    EXPECT_THAT(pixel(page, at(150), at(250)), ElementsAre(255, 255, 255, 255));
    EXPECT_THAT(pixel(page, at(250), at(150)), ElementsAre(255, 255, 255, 255));
  }
}

TEST_F(PageRendering, SecondPageOfAMixedDocumentRenders) {
  const RenderedPage page = render_page(kPageFixtures / "mixed.pdf", 1, 72);
  EXPECT_EQ(page.page_index, 1u);
  EXPECT_EQ(page.width, 612u);
  EXPECT_EQ(page.height, 792u);
}

TEST_F(PageRendering, PageBeyondTheCountIsNotFound) {
  const struct {
    const char* file;
    std::uint32_t index;
  } cases[] = {
      {"text_line.pdf", 1},
      {"mixed.pdf", 2},
      {"zero_pages.pdf", 0},
      // Would be page 0 again if the index were cut to 16 bits.
      {"text_line.pdf", 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Error error = render_error(kPageFixtures / c.file, c.index, 300);
    EXPECT_EQ(error.message(), fmt::format("Page {} not found", std::uint64_t{c.index} + 1));
    EXPECT_EQ(error.causes().size(), 1u);
  }
}

TEST_F(PageRendering, ZeroResolutionCannotMakeABitmap) {
  const Error error = render_error(kPageFixtures / "text_line.pdf", 0, 0);
  EXPECT_EQ(error.message(), "Failed to render page 1");
  EXPECT_THAT(error.causes(),
              ElementsAre("a page of 612x792 points is 0x0 pixels at 0 dpi, too small to draw"));
}

TEST_F(PageRendering, BitmapsAboveTheSizeLimitAreRefusedBeforePdfiumMakesThem) {
  // At 72 dpi the page needs one row more than the largest bitmap allowed (8192 x 8192), a size
  // PDFium itself would allocate; drawing it at the limit is too slow for a test.
  const fs::path path = kPageFixtures / "bitmap_edge.pdf";
  const Error error = render_error(path, 0, 72);
  EXPECT_EQ(error.message(), "Failed to render page 1");
  EXPECT_THAT(error.causes(), ElementsAre("a page of 8192x8193 points needs 8192x8193 pixels at "
                                          "72 dpi, more than the limit of 67108864 pixels"));
  const RenderedPage smaller = render_page(path, 0, 9);
  EXPECT_EQ(smaller.width, 1024u);
  EXPECT_EQ(smaller.height, 1024u);
}

TEST_F(PageRendering, UnreadableDocumentFailsToLoad) {
  const fs::path path = kPageFixtures / "encrypted.pdf";
  const Error error = render_error(path, 0, 300);
  EXPECT_EQ(error.message(), "Failed to load PDF: " + path.string());
  ASSERT_EQ(error.causes().size(), 1u);
  EXPECT_THAT(error.causes()[0], HasSubstr("password"));
}

TEST_F(PageRendering, EachRenderLoadsPdfiumAgain) {
  log::Capture capture;
  render_page(kPageFixtures / "text_line.pdf", 0, 72);
  render_page(kPageFixtures / "text_line.pdf", 0, 72);
  EXPECT_EQ(capture.messages(log::Level::Info, "corvelle::pdf::reader").size(), 2u);
}

}  // namespace
}  // namespace corvelle::pdf::render
