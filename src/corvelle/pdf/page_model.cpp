#include "corvelle/pdf/page_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/pdf/document.hpp"
#include "corvelle/pdf/pdfium.hpp"
#include "corvelle/pdf/pdfium_api.hpp"

namespace corvelle::pdf::reader {
namespace {

constexpr std::string_view kTarget = "corvelle::pdf::reader";
constexpr float kNoAngle = -1.0f;               // what PDFium reports for an unknown angle
constexpr float kDegreesPerRadian = 57.29578f;  // 180 / pi as a 32-bit float
constexpr float kQuarterTurn = 90.0f;           // degrees
constexpr int kGenerated = 1;                   // PDFium's answer for a character it added
constexpr int kMaxQuarterTurns = 3;
constexpr int kMaxFormNesting = 64;  // forms inside forms deeper than this are not looked into

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_scalar_value(unsigned int code) {
  return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

struct Point {
  float x;
  float y;
};

Point apply(const pdfium::FS_MATRIX& m, float x, float y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// The transform that applies `inner` first, then `outer`.
pdfium::FS_MATRIX then(const pdfium::FS_MATRIX& inner, const pdfium::FS_MATRIX& outer) {
  return {inner.a * outer.a + inner.b * outer.c,
          inner.a * outer.b + inner.b * outer.d,
          inner.c * outer.a + inner.d * outer.c,
          inner.c * outer.b + inner.d * outer.d,
          inner.e * outer.a + inner.f * outer.c + outer.e,
          inner.e * outer.b + inner.f * outer.d + outer.f};
}

// Area of the axis-aligned box around an image object, in square points of the page; `to_page`
// takes the object's own coordinates onto the page and is absent for top-level objects.
float image_box_area(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT object,
                     const std::optional<pdfium::FS_MATRIX>& to_page) {
  pdfium::FS_QUADPOINTSF quad{};
  if (!api.FPDFPageObj_GetRotatedBounds(object, &quad)) {
    return 0;
  }
  if (to_page) {
    const Point corners[] = {apply(*to_page, quad.x1, quad.y1), apply(*to_page, quad.x2, quad.y2),
                             apply(*to_page, quad.x3, quad.y3), apply(*to_page, quad.x4, quad.y4)};
    quad = {corners[0].x, corners[0].y, corners[1].x, corners[1].y,
            corners[2].x, corners[2].y, corners[3].x, corners[3].y};
  }
  const float left = std::min({quad.x1, quad.x2, quad.x3, quad.x4});
  const float right = std::max({quad.x1, quad.x2, quad.x3, quad.x4});
  const float bottom = std::min({quad.y1, quad.y2, quad.y3, quad.y4});
  const float top = std::max({quad.y1, quad.y2, quad.y3, quad.y4});
  return std::fabs((right - left) * (top - bottom));
}

float form_image_area(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT form,
                      const std::optional<pdfium::FS_MATRIX>& outer, int nesting);

// Image area of one page object: an image's box, the images inside a form, nothing else.
// `nesting` is the depth of forms the object would open.
float object_image_area(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT object,
                        const std::optional<pdfium::FS_MATRIX>& to_page, int nesting) {
  const int type = api.FPDFPageObj_GetType(object);
  if (type == pdfium::kPageObjectImage) {
    return image_box_area(api, object, to_page);
  }
  if (type == pdfium::kPageObjectForm) {
    return form_image_area(api, object, to_page, nesting);
  }
  return 0;
}

// Total image area inside a form object. Scanning software often wraps the page image in a form;
// PDFium gives the form's children in the form's own space, which the form object's matrix (and
// those of the forms around it) take onto the page.
float form_image_area(const pdfium::Api& api, pdfium::FPDF_PAGEOBJECT form,
                      const std::optional<pdfium::FS_MATRIX>& outer, int nesting) {
  pdfium::FS_MATRIX matrix{};
  if (nesting > kMaxFormNesting || !api.FPDFPageObj_GetMatrix(form, &matrix)) {
    return 0;
  }
  const pdfium::FS_MATRIX to_page = outer ? then(matrix, *outer) : matrix;
  float sum = 0;
  const int count = api.FPDFFormObj_CountObjects(form);
  for (int index = 0; index < count; ++index) {
    pdfium::FPDF_PAGEOBJECT object =
        api.FPDFFormObj_GetObject(form, static_cast<unsigned long>(index));
    if (object == nullptr) {
      break;
    }
    sum += object_image_area(api, object, to_page, nesting + 1);
  }
  return sum;
}

// Total area of the boxes around the page's image objects, those inside form objects included,
// in square points.
float image_area(const pdfium::Api& api, pdfium::FPDF_PAGE page) {
  float sum = 0;
  const int count = api.FPDFPage_CountObjects(page);
  for (int index = 0; index < count; ++index) {
    pdfium::FPDF_PAGEOBJECT object = api.FPDFPage_GetObject(page, index);
    if (object == nullptr) {
      break;
    }
    sum += object_image_area(api, object, std::nullopt, 1);
  }
  return sum;
}

// A word break PDFium added after `previous`, as a point at the end of that character.
CharBox break_after(const CharBox& previous, char32_t ch) {
  const float middle = (previous.y0 + previous.y1) * 0.5f;
  return CharBox{ch, previous.x1, middle, previous.x1, middle, std::nullopt};
}

std::vector<CharBox> read_chars(const pdfium::Api& api, pdfium::FPDF_TEXTPAGE text_page,
                                const PageFrame& frame) {
  std::vector<CharBox> chars;
  const int count = api.FPDFText_CountChars(text_page);
  chars.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int index = 0; index < count; ++index) {
    const unsigned int code = api.FPDFText_GetUnicode(text_page, index);
    pdfium::FS_RECTF rect{};
    if (!api.FPDFText_GetLooseCharBox(text_page, index, &rect)) {
      continue;
    }
    // PDFium's own word breaks and line ends are upright in the unturned page whatever the text
    // around them, so their angle says nothing.
    const bool generated = api.FPDFText_IsGenerated(text_page, index) == kGenerated;
    const float angle = generated ? kNoAngle : api.FPDFText_GetCharAngle(text_page, index);
    auto box = make_char_box(code, rect.left, rect.top, rect.right, rect.bottom, angle, frame);
    if (!box) {
      continue;
    }
    if (generated && frame.quarter_turns != 0) {
      // PDFium places its breaks as if every line ran across the unturned page; on a turned page
      // that puts them inside the word before them.
      if (chars.empty()) {
        continue;
      }
      box = break_after(chars.back(), box->ch);
    }
    chars.push_back(*box);
  }
  return chars;
}

}  // namespace

std::optional<PageModel> read_page(const PdfiumInstance& pdfium, const Document& document,
                                   std::uint32_t index, bool quiet) {
  const pdfium::Api& api = pdfium.api();
  const Page page(api.FPDF_LoadPage(document.get(), int_cast<int>(index)), api.FPDF_ClosePage);
  if (!page) {
    return std::nullopt;
  }
  const std::uint32_t number = index + 1;
  PageModel model;
  model.page_index = index;
  const PageFrame frame =
      page_frame(api.FPDF_GetPageWidthF(page.get()), api.FPDF_GetPageHeightF(page.get()),
                 api.FPDFPage_GetRotation(page.get()));
  model.width = frame.width;
  model.height = frame.height;
  if (!quiet) {
    log::debug(kTarget, "Processing page {} ({}x{} points)", number, model.width, model.height);
  }

  model.image_coverage = image_coverage(image_area(api, page.get()), model.width * model.height);
  if (!quiet) {
    log::debug(kTarget, "Page {} image coverage: {:.1f}%", number, model.image_coverage * 100.0f);
  }

  TextPage text_page(api.FPDFText_LoadPage(page.get()), api.FPDFText_ClosePage);
  if (!text_page) {
    throw Error("PDFium could not load its text");
  }
  model.chars = read_chars(api, text_page.get(), frame);
  if (!quiet) {
    log::debug(kTarget, "Page {} extracted {} characters", number, model.chars.size());
  }
  return model;
}

std::optional<std::string> page_bound_excess(std::size_t page_chars, std::size_t held_chars) {
  if (page_chars > kMaxPageChars) {
    return fmt::format("its text layer has {} characters, more than the limit of {} a page",
                       page_chars, kMaxPageChars);
  }
  if (page_chars > kMaxDocumentChars - held_chars) {
    return fmt::format(
        "its {} characters would take the pages read to {}, more than the limit of "
        "{} a document",
        page_chars, held_chars + page_chars, kMaxDocumentChars);
  }
  return std::nullopt;
}

float image_coverage(float images_area, float page_area) {
  if (!(page_area > 0)) {
    return 0;
  }
  const float share = images_area / page_area;
  return std::isnan(share) ? 1.0f : std::min(share, 1.0f);
}

PageFrame page_frame(float width, float height, int rotation) {
  const int turns = rotation >= 0 && rotation <= kMaxQuarterTurns ? rotation : 0;
  return {width, height, turns};
}

std::optional<CharBox> make_char_box(unsigned int code, float left, float top, float right,
                                     float bottom, float angle_radians, const PageFrame& frame) {
  if (!is_scalar_value(code)) {
    return std::nullopt;
  }
  const auto ch = static_cast<char32_t>(code);
  if (is_control(ch)) {
    return std::nullopt;
  }
  // Each corner of the unturned page (x right, y up) seen on the displayed page (x right, y down).
  const auto displayed = [&frame](float x, float y) -> Point {
    switch (frame.quarter_turns) {
      case 1:
        return {y, x};
      case 2:
        return {frame.width - x, y};
      case 3:
        return {frame.width - y, frame.height - x};
      default:
        return {x, frame.height - y};
    }
  };
  const Point a = displayed(left, top);
  const Point b = displayed(right, bottom);
  CharBox box;
  box.ch = ch;
  box.x0 = std::min(a.x, b.x);
  box.x1 = std::max(a.x, b.x);
  box.y0 = std::min(a.y, b.y);
  box.y1 = std::max(a.y, b.y);
  if (angle_radians != kNoAngle) {
    box.angle =
        angle_radians * kDegreesPerRadian + kQuarterTurn * static_cast<float>(frame.quarter_turns);
  }
  return box;
}

}  // namespace corvelle::pdf::reader
