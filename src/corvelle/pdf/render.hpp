#pragma once

#include <cstdint>
#include <filesystem>

#include "corvelle/pdf/types.hpp"

namespace corvelle::pdf {
class Document;
}  // namespace corvelle::pdf

namespace corvelle::pdf::reader {
class PdfiumInstance;
}  // namespace corvelle::pdf::reader

namespace corvelle::pdf::render {

// Draws page `page_index` (from 0) of the PDF at `dpi` over opaque white and returns its pixels.
// The page is drawn as displayed, turned by its /Rotate entry, and `page_width` x `page_height`
// are its displayed size in points.
// Takes its own PDFium instance and releases it before returning. Throws Error "Failed to load
// PDF: <path>", "Page <index> not found" or "Failed to render page <index>", each with a cause;
// a page whose bitmap would exceed 8192 x 8192 pixels is refused before any is allocated.
RenderedPage render_page(const std::filesystem::path& path, std::uint32_t page_index,
                         std::uint32_t dpi);

// `render_page` of a document already open in `pdfium`; throws its errors but the first.
RenderedPage render_page(const reader::PdfiumInstance& pdfium, const Document& document,
                         std::uint32_t page_index, std::uint32_t dpi);

// The pixel extent of `points` at `dpi`, computed in 32-bit floats and truncated toward zero;
// saturates at the bounds of int, and a NaN gives 0.
std::int32_t pixel_extent(float points, std::uint32_t dpi);

// The highest resolution, at most `dpi`, at which a page of `page_width` x `page_height` points
// is drawn within the bitmap limit of `render_page`: `dpi` itself when it fits, 0 when none does.
std::uint32_t highest_dpi_within_limit(float page_width, float page_height, std::uint32_t dpi);

}  // namespace corvelle::pdf::render
