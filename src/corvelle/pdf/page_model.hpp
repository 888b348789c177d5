#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "corvelle/pdf/types.hpp"

namespace corvelle::pdf {
class Document;
}  // namespace corvelle::pdf

// What a page holds, as PDFium gives it: its size, the share of it under images and its
// text-layer characters, each with its box and angle.
namespace corvelle::pdf::reader {

class PdfiumInstance;

// Characters of one page's text layer at most: a dense statement page holds some 5,000, so this
// is far above any, and it stops a decompression bomb of text before the layout work on it.
constexpr std::size_t kMaxPageChars = 100'000;
// Characters of all pages at most: every page is read before any is laid out, so the whole
// document's characters (28 bytes each) are held at once; this keeps them under 280 MB, room for
// some 2,000 dense pages.
constexpr std::size_t kMaxDocumentChars = 10'000'000;

// Page `index` of `document` as read, none when PDFium cannot load it; with its debug lines
// unless `quiet`. Throws Error, its message saying why, when PDFium cannot load its text.
std::optional<PageModel> read_page(const PdfiumInstance& pdfium, const Document& document,
                                   std::uint32_t index, bool quiet = false);

// Why a page of `page_chars` characters cannot be kept after pages holding `held_chars`: more
// than 100,000 characters on the page, or more than 10,000,000 in all; none when it can.
std::optional<std::string> page_bound_excess(std::size_t page_chars, std::size_t held_chars);

// The share of a page of `page_area` square points covered by images of `images_area` in total:
// capped at 1, 1 when the quotient is not a number, 0 for a page without a positive area.
float image_coverage(float images_area, float page_area);

// A page as it is displayed: its size in points and the clockwise quarter turns (0 to 3) of its
// /Rotate entry, by which PDFium's coordinates and angles (those of the unturned page) are turned.
struct PageFrame {
  float width = 0;        // points, as displayed
  float height = 0;       // points, as displayed
  int quarter_turns = 0;  // clockwise
};

// The frame of a page that PDFium measures as `width` x `height` points (its size as displayed,
// already turned) and whose rotation it gives as `rotation` quarter turns; a rotation outside 0 to
// 3 (PDFium's answer for an error) counts as 0.
PageFrame page_frame(float width, float height, int rotation);

// The character a text-layer entry becomes, or none when its code is not a Unicode scalar value
// or is a control character. `left`..`bottom` are in PDF space of the unturned page,
// `angle_radians` is -1 when PDFium knows no angle; box and angle are turned and flipped into
// layout space of the page as `frame` displays it.
std::optional<CharBox> make_char_box(unsigned int code, float left, float top, float right,
                                     float bottom, float angle_radians, const PageFrame& frame);

}  // namespace corvelle::pdf::reader
