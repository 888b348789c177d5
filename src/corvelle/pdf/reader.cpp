#include "corvelle/pdf/reader.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "corvelle/core/error.hpp"
#include "corvelle/core/heap.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/pdf/document.hpp"
#include "corvelle/pdf/isolation.hpp"
#include "corvelle/pdf/pdfium.hpp"
#include "corvelle/pdf/pdfium_api.hpp"
#include "corvelle/pdf/render.hpp"

namespace corvelle::pdf::reader {
namespace {

constexpr std::string_view kTarget = "corvelle::pdf::reader";
constexpr float kNoAngle = -1.0f;               // what PDFium reports for an unknown angle
constexpr float kDegreesPerRadian = 57.29578f;  // 180 / pi as a 32-bit float
// Characters of one page's text layer at most: a dense statement page holds some 5,000, so this
// is far above any, and it stops a decompression bomb of text before the layout work on it.
constexpr std::size_t kMaxPageChars = 100'000;
// Characters of all pages at most: every page is read before any is laid out, so the whole
// document's characters (28 bytes each) are held at once; this keeps them under 280 MB, room for
// some 2,000 dense pages.
constexpr std::size_t kMaxDocumentChars = 10'000'000;
// What reading or drawing one page may take, with the time of Bounds. A statement page reads in
// milliseconds and a few megabytes (PDFium parses its content whole inside FPDF_LoadPage, about
// twice its inflated size); a page whose content inflates to hundreds of megabytes of drawing
// operators would take gigabytes and minutes. Pages are read and drawn in child processes held to
// these bounds, so such a page is left out. What the pages left out of one document may take in
// all (Bounds) is one page at the deadline and half as much again: a sound statement leaves out
// none, and a document of such pages (or of thousands of pages that cannot be loaded) holds the
// machine for well under a minute, not for hours.
constexpr std::size_t kPageMemory = std::size_t{512} << 20;  // bytes beyond what is held before it
// What the children go by in the system's process lists.
constexpr const char* kReadingName = "corvelle-read";
constexpr const char* kDrawingName = "corvelle-draw";
constexpr float kQuarterTurn = 90.0f;  // degrees
constexpr int kGenerated = 1;          // PDFium's answer for a character it added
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

// One page as read, with its debug lines unless it is read only to be `planned`; throws Error,
// its message saying why, when PDFium cannot load its text.
PageModel read_page(const pdfium::Api& api, const Page& page, std::uint32_t index,
                    bool planned = false) {
  const std::uint32_t number = index + 1;
  PageModel model;
  model.page_index = index;
  const PageFrame frame =
      page_frame(api.FPDF_GetPageWidthF(page.get()), api.FPDF_GetPageHeightF(page.get()),
                 api.FPDFPage_GetRotation(page.get()));
  model.width = frame.width;
  model.height = frame.height;
  if (!planned) {
    log::debug(kTarget, "Processing page {} ({}x{} points)", number, model.width, model.height);
  }

  model.image_coverage = image_coverage(image_area(api, page.get()), model.width * model.height);
  if (!planned) {
    log::debug(kTarget, "Page {} image coverage: {:.1f}%", number, model.image_coverage * 100.0f);
  }

  TextPage text_page(api.FPDFText_LoadPage(page.get()), api.FPDFText_ClosePage);
  if (!text_page) {
    throw Error("PDFium could not load its text");
  }
  model.chars = read_chars(api, text_page.get(), frame);
  if (!planned) {
    log::debug(kTarget, "Page {} extracted {} characters", number, model.chars.size());
  }
  return model;
}

// Why a document gave no page at all, naming the first page that failed and why, when known.
std::string nothing_read(std::uint32_t count, const std::string& first_reason) {
  if (count == 0) {
    return "the document has no pages";
  }
  std::string cause = fmt::format("page 1 of {} could not be loaded", count);
  if (!first_reason.empty()) {
    cause += count == 1 ? ": " + first_reason : " (" + first_reason + ")";
  }
  if (count > 1) {
    cause += ", nor any page after it";
  }
  return cause;
}

// What the child reading pages sends: the document opened, each page read or left out (with the
// page count as it stands then), the end of the document, or an error that ends the reading.
enum Tag : std::uint8_t { kOpened = 1, kRead, kLeftOut, kDone, kFailed, kDrawn };

static_assert(std::is_trivially_copyable_v<CharBox>, "characters pass between processes as bytes");

// Sends a page read: the page count, the page's figures, then its characters.
void send_page(const isolation::Sender& out, std::uint32_t count, const PageModel& model) {
  isolation::Payload payload;
  payload.u32(count).u32(model.page_index).f32(model.width).f32(model.height);
  payload.f32(model.image_coverage).u64(model.chars.size());
  payload.bytes(model.chars.data(), model.chars.size() * sizeof(CharBox));
  out.send(kRead, std::move(payload));
}

PageModel page_from(isolation::Cursor& cursor) {
  PageModel model;
  model.page_index = cursor.u32();
  model.width = cursor.f32();
  model.height = cursor.f32();
  model.image_coverage = cursor.f32();
  model.chars.resize(int_cast<std::size_t>(cursor.u64()));
  cursor.bytes(model.chars.data(), model.chars.size() * sizeof(CharBox));
  return model;
}

// Sends the error that ends the child's work.
void send_error(const isolation::Sender& out, const Error& error) {
  isolation::Payload payload;
  payload.text(error.message()).u64(error.causes().size());
  for (const auto& cause : error.causes()) {
    payload.text(cause);
  }
  out.send(kFailed, std::move(payload));
}

// The child's work: reads pages from `first` on and sends each one.
void read_pages(const std::filesystem::path& path, std::uint32_t first,
                const isolation::Sender& out) {
  heap::keep_freed_heap();
  try {
    const PdfiumInstance pdfium = init_pdfium();
    const pdfium::Api& api = pdfium.api();
    const Document document(pdfium, path);
    out.send(kOpened, isolation::Payload().u32(page_count(api, document)));
    const auto left_out = [&](std::uint32_t index, std::string_view reason) {
      out.send(kLeftOut,
               isolation::Payload().u32(index).u32(page_count(api, document)).text(reason));
    };
    for (std::uint32_t index = first; index < page_count(api, document); ++index) {
      isolation::limit_data_growth(kPageMemory);
      const Page page(api.FPDF_LoadPage(document.get(), int_cast<int>(index)), api.FPDF_ClosePage);
      if (!page) {
        left_out(index, "");
        continue;
      }
      try {
        const PageModel model = read_page(api, page, index);
        if (const auto excess = page_bound_excess(model.chars.size(), 0)) {
          left_out(index, *excess);
        } else {
          send_page(out, page_count(api, document), model);
        }
      } catch (const Error& unreadable) {
        left_out(index, unreadable.message());
      }
    }
    out.send(kDone, isolation::Payload().u32(page_count(api, document)));
  } catch (const Error& error) {
    send_error(out, error);
  }
}

// Asks for the `size` bytes from `data` on, not yet written, to be given huge pages where the
// system gives them on request. A page's pixels (33.6 MB for a letter page at 300 dpi) are written
// afresh for every page, and each first write of a small page costs a fault, some 8,000 faults a
// page; in huge pages they are a few dozen.
void in_huge_pages(void* data, std::size_t size) {
  const auto page_bytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start =
      (reinterpret_cast<std::uintptr_t>(data) + page_bytes - 1) / page_bytes * page_bytes;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page_bytes * page_bytes;
  if (start < end) {
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

// The first page of `document` as `plan` draws it, or none when it draws nothing of it or the
// page cannot be read; read within the bound of a page read.
std::optional<PageToDraw> first_page_planned(const pdfium::Api& api, const Document& document,
                                             const DrawPlan& plan) {
  isolation::limit_data_growth(kPageMemory);
  const Page page(api.FPDF_LoadPage(document.get(), 0), api.FPDF_ClosePage);
  if (!page) {
    return std::nullopt;
  }
  try {
    if (const auto dpi = plan(read_page(api, page, 0, true))) {
      return PageToDraw{0, *dpi};
    }
  } catch (const Error&) {
    // The reading child leaves this page out, and nothing of it is asked for.
  }
  return std::nullopt;
}

// The drawing child's work: each page asked for drawn into `pixels`, its figures sent once it is
// there, or the error that stops it. Each page is held to the bound of a page read, its pixels
// counted in. Without a plan, PDFium is loaded and the document opened at the first page asked
// for. With one, at once, and the first page is read and, when the plan draws it, drawn before it
// is asked for: the parent asks for it first, or ends this child without asking anything.
void draw_pages(const std::filesystem::path& path, const isolation::SharedBytes& pixels,
                const DrawPlan& plan, const isolation::Sender& out,
                const isolation::Receiver& asked) {
  heap::keep_freed_heap();
  PageToDraw request;  // what the parent asks for
  if (!plan && !asked.read(&request, sizeof request)) {
    return;
  }
  try {
    const isolation::SharedBytes::Mapping buffer = pixels.map();
    const PdfiumInstance pdfium = init_pdfium();
    const Document document(pdfium, path);
    const auto draw = [&](const PageToDraw& page) {
      isolation::limit_data_growth(kPageMemory);
      return render::render_page(pdfium, document, page.page_index, page.dpi,
                                 [&buffer](std::size_t bytes) {
                                   isolation::charge_data_limit(bytes);
                                   return buffer.data();
                                 });
    };
    std::optional<std::pair<PageToDraw, RenderedPage>> ahead;
    if (plan) {
      if (const auto first = first_page_planned(pdfium.api(), document, plan)) {
        ahead.emplace(*first, draw(*first));
      }
      if (!asked.read(&request, sizeof request)) {
        return;
      }
    }
    do {
      const RenderedPage page =
          ahead && ahead->first == request ? std::move(ahead->second) : draw(request);
      ahead.reset();
      out.send(kDrawn, isolation::Payload()
                           .u32(page.width)
                           .u32(page.height)
                           .f32(page.page_width)
                           .f32(page.page_height));
    } while (asked.read(&request, sizeof request));
  } catch (const Error& error) {
    send_error(out, error);
  }
}

Error error_from(std::string_view payload) {
  isolation::Cursor cursor(payload);
  std::string message = cursor.text();
  std::vector<std::string> causes(int_cast<std::size_t>(cursor.u64()));
  for (auto& cause : causes) {
    cause = cursor.text();
  }
  return Error(std::move(message), std::move(causes));
}

// Whether the child ended for a cause of the page it read: its memory bound or its deadline.
// Anything else (a signal from outside, the system out of memory) may not happen again.
bool own_cause(const isolation::Ending& ending) {
  return ending.out_of_memory || ending.timed_out;
}

// Why the child ended while it was `doing` ("reading") a page held to `bounds`.
std::string abnormal_end(const isolation::Ending& ending, const Bounds& bounds,
                         std::string_view doing = "reading") {
  if (ending.out_of_memory) {
    return fmt::format("{} it needs more than {} MiB of memory", doing, kPageMemory >> 20);
  }
  if (ending.timed_out) {
    return fmt::format("{} it takes more than {} s", doing, bounds.page_time.count());
  }
  if (!ending.unknown.empty()) {
    return fmt::format("how {} it ended is unknown ({})", doing, ending.unknown);
  }
  if (ending.signal != 0) {
    return fmt::format("{} it ended with signal {}", doing, ending.signal);
  }
  return fmt::format("{} it ended with status {}", doing, ending.status);
}

using Clock = std::chrono::steady_clock;

// Why a page is left out once the pages left out took all the time `bounds` gives them.
std::string out_of_time(const Bounds& bounds) {
  return fmt::format("pages left out took more than {} s in all", bounds.left_out_time.count());
}

}  // namespace

// The pages left out of one reading: one warning for each run of pages left out in a row for one
// reason, and the time they took.
class LeftOut {
 public:
  explicit LeftOut(const Bounds& bounds) : bounds_(bounds) {}

  // Page `index` of `count` could not be `done` ("loaded") for `reason` (empty when none is known)
  // after `took`.
  void add(std::uint32_t index, std::uint32_t count, std::string_view done, std::string reason,
           Clock::duration took) {
    spent_ += took;
    if (index == 0) {
      first_reason_ = reason;
    }
    if (run_ && run_->last + 1 == index && run_->done == done && run_->reason == reason) {
      run_->last = index;
      run_->count = count;
      return;
    }
    flush();
    run_ = Run{index, index, count, std::string(done), std::move(reason)};
  }

  // Pages `from` to the last of `count` are left out without being read: the pages left out took
  // all the time they may.
  void rest_unread(std::uint32_t from, std::uint32_t count) {
    flush();
    if (from >= count) {
      return;
    }
    const std::string reason = out_of_time(bounds_);
    if (from == 0) {
      first_reason_ = reason;
    }
    if (from + 1 == count) {
      log::warn(kTarget, "Page {} of {} is left out unread: {}", count, count, reason);
    } else {
      log::warn(kTarget, "Pages {} to {} of {} are left out unread: {} ({} pages)", from + 1, count,
                count, reason, count - from);
    }
  }

  // Writes the warning of the run not yet written.
  void flush() {
    if (!run_) {
      return;
    }
    const std::string why = run_->reason.empty() ? "" : ": " + run_->reason;
    if (run_->first == run_->last) {
      log::warn(kTarget, "Page {} of {} could not be {} and is left out{}", run_->first + 1,
                run_->count, run_->done, why);
    } else {
      log::warn(kTarget, "Pages {} to {} of {} could not be {} and are left out{} ({} pages)",
                run_->first + 1, run_->last + 1, run_->count, run_->done, why,
                run_->last - run_->first + 1);
    }
    run_.reset();
  }

  // What the pages left out may still take.
  Clock::duration left() const { return bounds_.left_out_time - spent_; }
  // Why page 1 was left out, when it was.
  const std::string& first_reason() const { return first_reason_; }

 private:
  struct Run {
    std::uint32_t first;  // index of its first page
    std::uint32_t last;   // index of its last page
    std::uint32_t count;  // the document's pages as counted at its last page
    std::string done;
    std::string reason;
  };
  Bounds bounds_;
  std::optional<Run> run_;
  Clock::duration spent_{};
  std::string first_reason_;
};

// The pages drawn for OCR: the drawing child, the memory it draws into, and the pages still to be
// taken. The memory is made and the child started when this is made, before the caller has loaded
// anything large; the child is kept for every page, and only one that ended is replaced, by a
// child forked then. The first child draws the first page ahead when the plan draws it. The page
// after the one taken is asked for at once, so that it is drawn while the caller works; its time
// counts from then.
class Drawing {
 public:
  Drawing(const std::filesystem::path& path, const Bounds& bounds, LeftOut& left_out, DrawPlan plan)
      : path_(path), bounds_(bounds), left_out_(left_out), plan_(std::move(plan)) {
    try {
      start_child(static_cast<bool>(plan_));
    } catch (const Error&) {
      // Tried again, and reported, when a page is drawn.
    }
  }

  // The first page kept of the document is `first`. When it is the document's first page, a
  // planned child read it as the reading did, and drew of it what the plan draws; when that page
  // was left out, the child may still be at it, or have ended there.
  void first_read(const PageModel& first) {
    if (!planned_ || first.page_index != 0) {
      return;
    }
    settled_ = true;
    if (const auto dpi = plan_(first)) {
      ahead_ = PageToDraw{0, *dpi};
    }
  }

  void start(std::vector<PageToDraw> pages, std::uint32_t count) {
    pages_.assign(pages.begin(), pages.end());
    count_ = count;
    // A planned child is asked only for what it drew ahead, or when it drew nothing: otherwise it
    // may be busy with a page not asked for.
    const bool askable =
        !planned_ || (settled_ && (!ahead_ || (!pages_.empty() && pages_.front() == *ahead_)));
    if (pages_.empty() || !askable) {
      child_.reset();  // it waits no longer
    }
    ask_ahead();
  }

  std::optional<RenderedPage> next() {
    if (pages_.empty()) {
      fatal("a drawn page was taken that was never asked for");
    }
    const std::uint32_t index = pages_.front().page_index;
    for (;;) {
      if (!asked_) {
        if (left_out_.left() <= Clock::duration::zero()) {
          left_out_.add(index, count_, "rendered", out_of_time(bounds_), {});
          forget_page();
          return std::nullopt;
        }
        ask();
      }
      if (const auto record = child_->next(*asked_ + bounds_.page_time)) {
        return taken(*record);
      }
      const Clock::duration took = earlier_ + (Clock::now() - *asked_);
      const isolation::Ending ending = child_->ending();
      child_.reset();
      asked_.reset();
      if (!own_cause(ending) && !again_) {
        again_ = true;
        earlier_ = took;
        continue;
      }
      left_out_.add(index, count_, "rendered", abnormal_end(ending, bounds_, "rendering"), took);
      forget_page();
      ask_ahead();
      return std::nullopt;
    }
  }

 private:
  // A child that draws with the plan when `planned`: none but the first does.
  void start_child(bool planned = false) {
    if (!pixels_) {
      pixels_.emplace(render::kMaxPixelBytes);
    }
    child_ = std::make_unique<isolation::Child>(
        [this, planned](const isolation::Sender& out, const isolation::Receiver& asked) {
          draw_pages(path_, *pixels_, planned ? plan_ : DrawPlan(), out, asked);
        },
        kDrawingName);
    planned_ = planned;
  }

  // Asks the child, started when there is none, for the first page still to be drawn. Throws
  // Error when no child can be started.
  void ask() {
    if (!child_) {
      start_child();
    }
    const PageToDraw request = pages_.front();
    // A child that has ended takes nothing; the next record says how it ended.
    child_->tell(&request, sizeof request);
    asked_ = Clock::now();
  }

  // `ask` for a page not yet wanted, when it may be started; what fails is tried again, and
  // reported, when the page is taken.
  void ask_ahead() {
    if (pages_.empty() || asked_ || left_out_.left() <= Clock::duration::zero()) {
      return;
    }
    try {
      ask();
    } catch (const Error&) {
      child_.reset();
    }
  }

  // The page the child sent, its pixels copied out of the shared memory, which is then free for
  // the page after it.
  RenderedPage taken(const isolation::Record& record) {
    if (record.tag == kFailed) {
      left_out_.flush();
      throw error_from(record.payload);
    }
    if (record.tag != kDrawn) {
      fatal("the page reader sent a record of an unknown kind");
    }
    isolation::Cursor cursor(record.payload);
    RenderedPage page;
    page.page_index = pages_.front().page_index;
    page.width = cursor.u32();
    page.height = cursor.u32();
    page.page_width = cursor.f32();
    page.page_height = cursor.f32();
    const std::size_t bytes = render::kBytesPerPixel * std::size_t{page.width} * page.height;
    page.pixels.reserve(bytes);
    in_huge_pages(page.pixels.data(), bytes);
    page.pixels.resize(bytes);
    pixels_->copy_to(page.pixels.data(), bytes);
    left_out_.flush();
    forget_page();
    ask_ahead();
    return page;
  }

  void forget_page() {
    pages_.pop_front();
    asked_.reset();
    again_ = false;
    earlier_ = {};
  }

  const std::filesystem::path& path_;
  const Bounds& bounds_;
  LeftOut& left_out_;
  const DrawPlan plan_;                           // what the first child draws ahead
  std::optional<isolation::SharedBytes> pixels_;  // made before the first child
  std::unique_ptr<isolation::Child> child_;       // none until started, and once it ended
  std::deque<PageToDraw> pages_;                  // still to be taken, the one asked for first
  std::uint32_t count_ = 0;                       // the document's pages, as counted
  std::optional<Clock::time_point> asked_;        // when the first page was asked for
  bool again_ = false;                            // whether the first page is drawn again
  Clock::duration earlier_{};                     // what its earlier attempt took
  bool planned_ = false;                          // whether the child was started with a plan
  bool settled_ = false;             // whether a planned child is done with the first page
  std::optional<PageToDraw> ahead_;  // what a planned child drew before it was asked
};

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

namespace {

// A child that reads the pages of `path` from page `first` on.
std::unique_ptr<isolation::Child> start_reading(const std::filesystem::path& path,
                                                std::uint32_t first) {
  return std::make_unique<isolation::Child>(
      [&path, first](const isolation::Sender& out) { read_pages(path, first, out); }, kReadingName);
}

}  // namespace

std::vector<PageModel> read_page_models(const std::filesystem::path& path) {
  return PageReading(path).models();
}

PageReading::PageReading(std::filesystem::path path, Bounds bounds, DrawPlan plan)
    : path_(std::move(path)), bounds_(bounds), left_out_(std::make_unique<LeftOut>(bounds_)) {
  try {
    started_ = start_reading(path_, 0);
  } catch (const Error&) {
    // Tried again, and reported, when the pages are wanted.
  }
  drawing_ = std::make_unique<Drawing>(path_, bounds_, *left_out_, std::move(plan));
}

PageReading::~PageReading() = default;

std::vector<PageModel> PageReading::models() {
  const std::filesystem::path& path = path_;
  LeftOut& left_out = *left_out_;
  std::vector<PageModel> models;
  std::size_t held = 0;     // characters of the pages kept
  std::uint32_t count = 0;  // the document's pages, as last counted
  // The page being read costs the time since `mark`, and `attempts` before it when it was read
  // again; what a page left out costs counts against the time all of them may take.
  Clock::time_point mark = Clock::now();
  Clock::duration attempts{};
  // One page that cannot be read must not cost the transactions of the pages after it: it is left
  // out, and said so, and the pages keep their own numbers.
  const auto leave_out = [&](std::uint32_t index, std::string reason) {
    const Clock::time_point now = Clock::now();
    left_out.add(index, count, "loaded", std::move(reason), attempts + (now - mark));
    attempts = {};
    mark = now;
  };
  // A page that ends its child by its own cause is left out and a new child goes on from the page
  // after it. One that ends it otherwise is read again by a new child, and left out only when that
  // one ends too; so is the opening of the document.
  // Stands for the opening where a page index would.
  constexpr std::uint32_t kOpening = std::numeric_limits<std::uint32_t>::max();
  bool counted = false;                  // whether a child has opened the document
  std::optional<std::uint32_t> retried;  // what was read again last
  for (std::uint32_t first = 0;;) {
    const std::unique_ptr<isolation::Child> owned =
        first == 0 && started_ ? std::move(started_) : start_reading(path, first);
    isolation::Child& child = *owned;
    std::uint32_t current = first;  // the page being read
    bool done = false;
    bool spent = false;  // the pages left out took all the time they may
    // The next record is due within the page's whole time, whatever the pages left out took: the
    // time they may take only decides whether further pages are started.
    Clock::time_point deadline = Clock::now() + bounds_.page_time;
    // Once the document is done the child is not waited for: it is ended with what it holds.
    while (!done && !spent) {
      const auto record = child.next(deadline);
      if (!record) {
        break;
      }
      isolation::Cursor cursor(record->payload);
      switch (record->tag) {
        case kOpened:
          count = cursor.u32();
          if (counted) {
            attempts += Clock::now() - mark;  // opening again, for the page about to be read
          }
          counted = true;
          mark = Clock::now();
          break;
        case kRead: {
          count = cursor.u32();
          PageModel model = page_from(cursor);
          current = model.page_index + 1;
          if (const auto excess = page_bound_excess(model.chars.size(), held)) {
            leave_out(model.page_index, *excess);
          } else {
            left_out.flush();
            held += model.chars.size();
            models.push_back(std::move(model));
            attempts = {};
            mark = Clock::now();
          }
          break;
        }
        case kLeftOut: {
          const std::uint32_t index = cursor.u32();
          count = cursor.u32();
          leave_out(index, cursor.text());
          current = index + 1;
          break;
        }
        case kDone:
          count = cursor.u32();
          done = true;
          break;
        case kFailed:
          left_out.flush();
          throw error_from(record->payload);
        default:
          fatal("the page reader sent a record of an unknown kind");
      }
      spent = left_out.left() <= Clock::duration::zero();
      deadline = Clock::now() + bounds_.page_time;
    }
    if (done || (counted && current >= count)) {
      break;  // it may have ended after the last page
    }
    const isolation::Ending& ending = child.ending();
    if (spent) {
      left_out.rest_unread(current, count);
      break;
    }
    const std::uint32_t failed = counted ? current : kOpening;
    if (!own_cause(ending) && retried != failed) {
      retried = failed;
      first = current;
      attempts += Clock::now() - mark;
      mark = Clock::now();
      continue;
    }
    const std::string reason = abnormal_end(ending, bounds_);
    if (!counted) {
      // Ended before any page: PDFium or the document itself could not be read.
      left_out.flush();
      throw Error(fmt::format("Failed to load PDF: {}", path.string()), {reason});
    }
    leave_out(current, reason);
    first = current + 1;
    if (first >= count) {
      break;
    }
    if (left_out.left() <= Clock::duration::zero()) {
      left_out.rest_unread(first, count);
      break;
    }
  }
  left_out.flush();
  if (models.empty()) {
    // Nothing read is no statement: an empty result would pass for one without transactions.
    throw Error(fmt::format("Failed to load PDF: {}", path.string()),
                {nothing_read(count, left_out.first_reason())});
  }
  count_ = count;
  drawing_->first_read(models.front());
  return models;
}

void PageReading::draw(std::vector<PageToDraw> pages) {
  drawing_->start(std::move(pages), count_);
}

std::optional<RenderedPage> PageReading::next_drawn() {
  return drawing_->next();
}

void PageReading::finish_rendering() {
  left_out_->flush();
}

}  // namespace corvelle::pdf::reader
