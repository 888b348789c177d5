/*
 * Turns a page's size in points into pixel extents at a given resolution, refuses bitmaps over
 * kMaxBitmapPixels, and draws PDF pages with PDFium. The path overload opens its own PDFium
 * instance and document. It hands the other overload a target that grows a vector to the size
 * asked. The other overload loads the page and checks its displayed size through bitmap_refusal.
 * Only then does it ask the target for memory, wrap that memory in a BGRA bitmap, fill it white
 * and render the page scaled to fill it. bitmap_refusal, highest_dpi_within_limit and the drawing
 * all size pages through pixel_extent, so they agree on extents.
 */
#include "corvelle/pdf/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/pdf/document.hpp"
#include "corvelle/pdf/pdfium.hpp"
#include "corvelle/pdf/pdfium_api.hpp"

namespace corvelle::pdf::render {
namespace {

// pixel_extent scales by dpi / 72: a width of 612 points at 300 dpi is 612 x 4.1667 = 2550 pixels.
constexpr float kPointsPerInch = 72.0f;
constexpr pdfium::FPDF_DWORD kOpaqueWhite = 0xFFFFFFFF;

// Whether a bitmap of `width` x `height` pixels is within the limit; a size that is zero or
// negative counts as within: no lower resolution would make it drawable.
bool within_limit(std::int32_t width, std::int32_t height) {
  // The product is taken in 64 bits, so even two extents saturated at the int maximum multiply
  // without overflow.
  return width <= 0 || height <= 0 ||
         int_cast<std::uint64_t>(width) * int_cast<std::uint64_t>(height) <= kMaxBitmapPixels;
}

}  // namespace

std::optional<std::string> bitmap_refusal(float page_width, float page_height, std::uint32_t dpi) {
  const std::int32_t width = pixel_extent(page_width, dpi);
  const std::int32_t height = pixel_extent(page_height, dpi);
  // A zero extent comes from a NaN size or a page under one pixel: a width of 0.5 points at 72 dpi
  // truncates to 0.
  if (width <= 0 || height <= 0) {
    return fmt::format("a page of {}x{} points is {}x{} pixels at {} dpi, too small to draw",
                       page_width, page_height, width, height, dpi);
  }
  if (!within_limit(width, height)) {
    return fmt::format(
        "a page of {}x{} points needs {}x{} pixels at {} dpi, more than the limit of {} pixels",
        page_width, page_height, width, height, dpi, kMaxBitmapPixels);
  }
  return std::nullopt;
}

std::uint32_t highest_dpi_within_limit(float page_width, float page_height, std::uint32_t dpi) {
  std::uint32_t fitting = dpi;
  // Steps down one dpi at a time, so it runs at most `dpi` times. For a page of 14000 x 14000
  // points at 300 dpi it stops at 42, where each side is 8166 pixels; 43 gives 8361.
  while (fitting > 0 &&
         !within_limit(pixel_extent(page_width, fitting), pixel_extent(page_height, fitting))) {
    --fitting;
  }
  return fitting;
}

std::int32_t pixel_extent(float points, std::uint32_t dpi) {
  const float scale = static_cast<float>(dpi) / kPointsPerInch;
  const float pixels = points * scale;
  if (std::isnan(pixels)) {
    return 0;
  }
  // Compared in double: the int bounds are not exact 32-bit floats.
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  // Truncation goes toward zero: 2550.9 gives 2550, and -0.5 gives 0.
  const double truncated = std::trunc(static_cast<double>(pixels));
  if (truncated <= kLowest) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (truncated >= kHighest) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(truncated);
}

RenderedPage render_page(const std::filesystem::path& path, std::uint32_t page_index,
                         std::uint32_t dpi) {
  const reader::PdfiumInstance pdfium = reader::init_pdfium();
  const Document document(pdfium, path);
  std::vector<std::uint8_t> pixels;
  RenderedPage rendered =
      render_page(pdfium, document, page_index, dpi, [&pixels](std::size_t bytes) {
        pixels.resize(bytes);
        return pixels.data();
      });
  rendered.pixels = std::move(pixels);
  return rendered;
}

RenderedPage render_page(const reader::PdfiumInstance& pdfium, const Document& document,
                         std::uint32_t page_index, std::uint32_t dpi, const PixelTarget& into) {
  const pdfium::Api& api = pdfium.api();

  // Page numbers in messages count from 1, and are widened so the largest index does not wrap to
  // 0.
  const std::uint64_t number = std::uint64_t{page_index} + 1;
  const std::string not_found = fmt::format("Page {} not found", number);
  const std::uint32_t count = page_count(api, document);
  // Checked before FPDF_LoadPage, so the int cast below only sees indexes under the page count.
  if (page_index >= count) {
    throw Error(not_found,
                {fmt::format("page {} is beyond a document of {} pages", number, count)});
  }
  const Page page(api.FPDF_LoadPage(document.get(), int_cast<int>(page_index)), api.FPDF_ClosePage);
  if (!page) {
    throw Error(not_found, {describe_pdfium_error(api.FPDF_GetLastError())});
  }

  // PDFium gives the size of the page as displayed, turned by its /Rotate entry, and the matrix
  // render turns the page the same way: a turned page is drawn whole into a bitmap of that size.
  RenderedPage rendered;
  rendered.page_index = page_index;
  rendered.page_width = api.FPDF_GetPageWidthF(page.get());
  rendered.page_height = api.FPDF_GetPageHeightF(page.get());
  const std::string failed = fmt::format("Failed to render page {}", number);
  // Refused before `into` is called, so no memory is asked for a page that cannot be drawn.
  if (auto refusal = bitmap_refusal(rendered.page_width, rendered.page_height, dpi)) {
    throw Error(failed, {std::move(*refusal)});
  }
  const std::int32_t width = pixel_extent(rendered.page_width, dpi);
  const std::int32_t height = pixel_extent(rendered.page_height, dpi);

  // PDFium draws straight into the target: rows of exactly 4 x width bytes, no copy.
  std::uint8_t* pixels =
      into(kBytesPerPixel * int_cast<std::size_t>(width) * int_cast<std::size_t>(height));
  // The stride is exactly 4 x width, matching the bytes `into` was asked for, so the rows fill the
  // target with no padding.
  const Bitmap bitmap(api.FPDFBitmap_CreateEx(width, height, pdfium::kBitmapFormatBgra, pixels,
                                              int_cast<int>(kBytesPerPixel) * width),
                      api.FPDFBitmap_Destroy);
  if (!bitmap) {
    throw Error(failed,
                {fmt::format("PDFium could not create a bitmap of {}x{} pixels", width, height)});
  }
  // Areas the page leaves unpainted come out white rather than keeping whatever the target held.
  api.FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, kOpaqueWhite);
  // Each axis is scaled separately to the truncated extent, so the page fills the bitmap exactly,
  // with at most a pixel's stretch per side.
  const pdfium::FS_MATRIX matrix{static_cast<float>(width) / rendered.page_width,   0, 0,
                                 static_cast<float>(height) / rendered.page_height, 0, 0};
  const pdfium::FS_RECTF clip{0, 0, static_cast<float>(width), static_cast<float>(height)};
  api.FPDF_RenderPageBitmapWithMatrix(bitmap.get(), page.get(), &matrix, &clip,
                                      pdfium::kRenderReverseByteOrder);
  rendered.width = int_cast<std::uint32_t>(api.FPDFBitmap_GetWidth(bitmap.get()));
  rendered.height = int_cast<std::uint32_t>(api.FPDFBitmap_GetHeight(bitmap.get()));
  return rendered;
}

}  // namespace corvelle::pdf::render
