#include "corvelle/pdf/drawing.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "corvelle/core/error.hpp"
#include "corvelle/core/heap.hpp"
#include "corvelle/pdf/document.hpp"
#include "corvelle/pdf/pdfium.hpp"
#include "corvelle/pdf/render.hpp"

namespace corvelle::pdf::reader {
namespace {

// What the drawing children, and the process that starts them, go by in the system's process lists.
constexpr const char* kDrawingName = "corvelle-draw";
constexpr const char* kSpawnerName = "corvelle-spawn";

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

// What the reading child hands over through `from` once it is done with the first page: that page
// as the plan draws it, a resolution of 0 for nothing (also when it ended without handing
// anything over).
PageToDraw handed_over(int from) {
  PageToDraw first{0, 0};
  if (!isolation::Receiver(from).read(&first, sizeof first)) {
    return PageToDraw{0, 0};
  }
  return first;
}

// Waits until the reading child, which holds the other end of `from`, has ended; true when it
// said it read the document to its end. A child that ended before the end (a page past its bounds,
// a kill from outside) leaves the rest to other reading children, which the parent starts later.
bool read_whole_then_ended(int from) {
  bool whole = false;
  char more = 0;
  while (isolation::Receiver(from).read(&more, 1)) {
    whole = true;
  }
  return whole;
}

// The drawing child's work: each page asked for drawn into `pixels`, its figures sent once it is
// there, or the error that stops it. Each page is held to the bound of a page read, its pixels
// counted in. PDFium is loaded and the document opened at the first page asked for, or, given
// `handed` (-1 for none), as soon as a first page to draw is handed over; that page is drawn once
// the reading child has read the whole document and ended (so that no reading child holds a page
// meanwhile), before it is asked for: the parent asks for it first, or ends this child without
// asking anything. When the reading child ended before, the page is drawn when asked for: the
// parent asks only once no reading child is left.
void draw_pages(const std::filesystem::path& path, const isolation::SharedBytes& pixels, int handed,
                const isolation::Sender& out, const isolation::Receiver& asked) {
  heap::keep_freed_heap();
  const PageToDraw ahead = handed >= 0 ? handed_over(handed) : PageToDraw{0, 0};
  PageToDraw request;  // what the parent asks for
  if (ahead.dpi == 0 && !asked.read(&request, sizeof request)) {
    return;
  }
  try {
    const PdfiumInstance pdfium = init_pdfium();
    const Document document(pdfium, path);
    const auto draw = [&](const PageToDraw& page) {
      isolation::limit_data_growth(kPageMemory);
      return render::render_page(pdfium, document, page.page_index, page.dpi,
                                 [&pixels](std::size_t bytes) {
                                   isolation::charge_data_limit(bytes);
                                   return pixels.data();
                                 });
    };
    std::optional<RenderedPage> drawn;  // the page handed over
    if (ahead.dpi != 0) {
      if (read_whole_then_ended(handed)) {
        drawn = draw(ahead);
      }
      if (!asked.read(&request, sizeof request)) {
        return;
      }
    }
    do {
      const RenderedPage page = drawn && ahead == request ? std::move(*drawn) : draw(request);
      drawn.reset();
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

}  // namespace

Drawing::Drawing(const std::filesystem::path& path, const Bounds& bounds, LeftOut& left_out,
                 bool start_now, std::optional<file::Descriptor> handed)
    : path_(path), bounds_(bounds), left_out_(left_out) {
  if (!start_now) {
    return;
  }
  try {
    pixels_.emplace(render::kMaxPixelBytes);
    const isolation::SharedBytes& pixels = *pixels_;
    spawner_ = std::make_unique<isolation::Spawner>(
        [&pixels, &path](const isolation::Sender& out, const isolation::Receiver& asked) {
          draw_pages(path, pixels, -1, out, asked);
        },
        kSpawnerName, kDrawingName);
  } catch (const Error&) {
    // Each child is forked here instead.
  }
  try {
    start_child(handed ? handed->get() : -1);
  } catch (const Error&) {
    // Tried again, and reported, when a page is drawn.
  }
}

void Drawing::read(std::optional<PageToDraw> ahead) {
  if (planned_) {
    ahead_ = ahead;
  }
}

void Drawing::start(std::vector<PageToDraw> pages, std::uint32_t count) {
  pages_.assign(pages.begin(), pages.end());
  count_ = count;
  // The child handed the first page is asked only for the page it was handed, or, when it was
  // handed none, after a first page the reading kept. Otherwise (another page first, that page at
  // another resolution, or a first page left out) a new child draws, so that nothing the first one
  // may still be doing counts against the time of the page asked for.
  const bool askable =
      !planned_ || (ahead_ && (ahead_->dpi == 0 || (!pages_.empty() && pages_.front() == *ahead_)));
  if (pages_.empty()) {
    end();
  } else if (!askable) {
    child_.reset();
  }
  ask_ahead();
}

// No page is asked for any more: the children are ended now, and reaped when this goes, so that
// their ending holds nothing up.
void Drawing::end() {
  if (child_) {
    child_->end();
  }
  if (spawner_) {
    spawner_->end();
  }
}

std::optional<RenderedPage> Drawing::next() {
  if (pages_.empty()) {
    fatal("a drawn page was taken that was never asked for");
  }
  const std::uint32_t index = pages_.front().page_index;
  for (;;) {
    if (!asked_) {
      if (left_out_.spent()) {
        left_out_.add(index, count_, "rendered", out_of_time(bounds_), {});
        forget_page();
        return std::nullopt;
      }
      ask();
    }
    if (const auto record = child_->next(tries_.since() + bounds_.page_time)) {
      return taken(*record);
    }
    const isolation::Ending ending = child_->ending();
    child_.reset();
    asked_ = false;
    if (tries_.again(ending)) {
      continue;
    }
    left_out_.add(index, count_, "rendered", abnormal_end(ending, bounds_, "rendering"),
                  tries_.took());
    forget_page();
    ask_ahead();
    return std::nullopt;
  }
}

// A child that draws what it is asked for and, given `handed` (-1 for none), first what the
// reading child hands it through that descriptor. Started by the spawner when there is one and
// nothing is handed: the first child is forked here while this process is still small.
void Drawing::start_child(int handed) {
  if (spawner_ && handed < 0) {
    try {
      child_ = spawner_->start(Clock::now() + bounds_.page_time);
      planned_ = false;
      return;
    } catch (const Error&) {
      spawner_.reset();  // of no further use: each child is forked here from now on
    }
  }
  if (!pixels_) {
    pixels_.emplace(render::kMaxPixelBytes);
  }
  const isolation::SharedBytes& pixels = *pixels_;
  const std::filesystem::path& path = path_;
  child_ = std::make_unique<isolation::Child>(
      [&pixels, &path, handed](const isolation::Sender& out, const isolation::Receiver& asked) {
        draw_pages(path, pixels, handed, out, asked);
      },
      kDrawingName);
  planned_ = handed >= 0;
}

// Asks the child, started when there is none, for the first page still to be drawn. Throws Error
// when no child can be started.
void Drawing::ask() {
  if (!child_) {
    start_child();
  }
  const PageToDraw request = pages_.front();
  // A child that has ended takes nothing; the next record says how it ended.
  child_->tell(&request, sizeof request);
  asked_ = true;
  tries_.start();
}

// `ask` for a page not yet wanted, when it may be started; what fails is tried again, and
// reported, when the page is taken.
void Drawing::ask_ahead() {
  if (pages_.empty() || asked_ || left_out_.spent()) {
    return;
  }
  try {
    ask();
  } catch (const Error&) {
    child_.reset();
  }
}

// The page the child sent, its pixels copied out of the shared memory, which is then free for the
// page after it.
RenderedPage Drawing::taken(const isolation::Record& record) {
  if (record.tag == kFailed) {
    left_out_.flush();
    throw error_from(record.payload);
  }
  if (record.tag != kDrawn) {
    fatal("a drawing child sent a record of an unknown kind");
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

void Drawing::forget_page() {
  pages_.pop_front();
  asked_ = false;
  tries_.next();
  if (pages_.empty()) {
    end();
  }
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
