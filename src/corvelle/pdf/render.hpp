#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "corvelle/pdf/types.hpp"

namespace corvelle::pdf {
class Document;
}  // namespace corvelle::pdf

namespace corvelle::pdf::reader {
class PdfiumInstance;
}  // namespace corvelle::pdf::reader

namespace corvelle::pdf::render {

// Refuses a page bitmap larger than this before PDFium allocates it. A2 at 300 dpi is
// 4961 x 7016 (34.8 million) pixels; the limit allows about twice that (8192 x 8192, 256 MiB
// of RGBA). Recognising a page holds some 11 bytes per pixel at its peak (the bitmap, then the
// RGB, grey and deskewed images), so the limit keeps one page under about 750 MB, and the
// detector scales every page down to 960 pixels on its longer side, so larger bitmaps would find
// no more text.
constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t{8192} * 8192;
constexpr std::size_t kBytesPerPixel = 4;
// The most bytes the pixels of a page drawn within the limit take.
constexpr std::size_t kMaxPixelBytes = kBytesPerPixel * kMaxBitmapPixels;

// Draws page `page_index` (from 0) of the PDF at `dpi` over opaque white and returns its pixels.
// The page is drawn as displayed, turned by its /Rotate entry, and `page_width` x `page_height`
// are its displayed size in points.
// Takes its own PDFium instance and releases it before returning. Throws Error "Failed to load
// PDF: <path>", "Page <n> not found" or "Failed to render page <n>" (n counted from 1), each with
// a cause; a page `bitmap_refusal` refuses is refused before any bitmap is allocated.
RenderedPage render_page(const std::filesystem::path& path, std::uint32_t page_index,
                         std::uint32_t dpi);

// Where a page's pixels are drawn: given the bytes they take (at most kMaxPixelBytes), the memory
// to draw them into, in the order of RenderedPage::pixels.
using PixelTarget = std::function<std::uint8_t*(std::size_t bytes)>;

// `render_page` of a document already open in `pdfium`, drawing the pixels into what `into`
// gives (asked once the page is loaded and its size known), so the result's own pixels stay
// empty; throws its errors but the first.
RenderedPage render_page(const reader::PdfiumInstance& pdfium, const Document& document,
                         std::uint32_t page_index, std::uint32_t dpi, const PixelTarget& into);

// The pixel extent of `points` at `dpi`, computed in 32-bit floats and truncated toward zero;
// saturates at the bounds of int, and a NaN gives 0.
std::int32_t pixel_extent(float points, std::uint32_t dpi);

// Why a page of `page_width` x `page_height` points cannot be drawn at `dpi`: its bitmap would
// have no pixels, or more than 8192 x 8192; none when it can.
std::optional<std::string> bitmap_refusal(float page_width, float page_height, std::uint32_t dpi);

// The highest resolution, at most `dpi`, at which a page of `page_width` x `page_height` points
// is drawn within the bitmap limit of `render_page`: `dpi` itself when it fits, 0 when none does.
std::uint32_t highest_dpi_within_limit(float page_width, float page_height, std::uint32_t dpi);

}  // namespace corvelle::pdf::render
