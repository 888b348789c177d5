#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvelle/pdf/types.hpp"

namespace corvelle::pdf::isolation {
class Child;
}  // namespace corvelle::pdf::isolation

namespace corvelle::pdf::reader {

class LeftOut;
class Drawing;

// What reading or drawing the pages of one document may take.
struct Bounds {
  // One page, each time it is read or drawn: a statement page takes milliseconds.
  std::chrono::seconds page_time{20};
  // The pages left out, in all: once they have taken this long, no further page is started.
  std::chrono::seconds left_out_time{30};
};

// Reads every page's size, image coverage and text-layer characters, one model per page in page
// order. Pages are read in a child process. A page that cannot be read is left out with a warning
// naming it and why: PDFium cannot load it or its text, its text layer passes the character
// limits, or reading it needs more than 512 MiB of memory or 20 s (that page's child is ended
// and a new one reads on). A child ended for any other cause reads its page again once. A run of
// pages left out for one reason is one warning with their count. A page that is started has its
// whole 20 s; once the pages left out have taken 30 s in all, no further page is started and
// those after them are left out unread, in one warning. Throws Error when PDFium cannot be
// loaded, the document cannot be opened or yields no page at all ("Failed to load PDF: <path>").
std::vector<PageModel> read_page_models(const std::filesystem::path& path);

// A page to draw for OCR, and the resolution to draw it at.
struct PageToDraw {
  std::uint32_t page_index = 0;
  std::uint32_t dpi = 0;  // dots per inch

  bool operator==(const PageToDraw&) const = default;
};

// The resolution a page is drawn at for OCR, or none for a page the caller reads otherwise: how
// the caller chooses the pages to draw. Applied once to each page, in the child that reads it, as
// it is read; its log lines are written with the page's.
using DrawPlan = std::function<std::optional<std::uint32_t>(const PageModel&)>;

// `read_page_models` started at once: the first child is started when this is made, so that it
// reads while the caller does other work, and is taken up by `models`, which writes its log lines
// and reports its failures only then, in the order a reading started there would. The child that
// draws pages for OCR is started then too, as forking a small process is much cheaper than forking
// one that holds the OCR models, and is kept for all of them; so is a small process that starts the
// drawing children that replace it. Given the caller's plan, the reading child hands the drawing
// child the plan's choice for the first page once it is done with that page; when the plan draws
// it, the drawing child loads PDFium at once and draws the page once the reading child has read
// the whole document and ended (so that no two children hold a page at once), before it is asked
// for; when that child ended before (other children then read the rest), the page is drawn when it
// is asked for. Otherwise the drawing child waits, without PDFium, until pages are asked of it.
class PageReading {
 public:
  // Throws Error when so few descriptors are free that no child could start.
  explicit PageReading(std::filesystem::path path, Bounds bounds = {}, DrawPlan plan = {});
  ~PageReading();
  PageReading(const PageReading&) = delete;
  PageReading& operator=(const PageReading&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

  // What `read_page_models` returns and throws; call it once.
  std::vector<PageModel> models();
  // The pages of those `models` returned that the plan draws, in page order, each at the
  // resolution it chose.
  const std::vector<PageToDraw>& planned() const noexcept { return planned_; }
  // The document's pages, those left out as well, once `models` returned.
  std::uint32_t page_count() const noexcept { return count_; }

  // The pages of those `models` returned to draw for OCR (`planned`, or others), in the order
  // `next_drawn` takes them; the first is drawn from now on, unless it was drawn ahead. None ends
  // the drawing child. Call it once.
  void draw(std::vector<PageToDraw> pages);
  // The next page given to `draw`, drawn as render::render_page draws it and throwing its errors,
  // in the drawing child, held to the bounds of reading: 512 MiB (its pixels included), 20 s from
  // when it was asked for, and no page started once the pages left out took 30 s. A page past them
  // is left out with a warning (written by the next call, or by `finish_rendering`), and none is
  // returned; one whose child ended for another cause is drawn once more, by a new child. While
  // the caller works on the page returned, the child draws the one after it: a page drawn whole
  // by the time it is taken is kept, even when that was past its 20 s.
  std::optional<RenderedPage> next_drawn();
  // Writes the warnings of pages left out that are not yet written; call it once the pages are
  // drawn.
  void finish_rendering();

 private:
  std::filesystem::path path_;
  Bounds bounds_;
  DrawPlan plan_;
  std::vector<PageToDraw> planned_;
  std::unique_ptr<isolation::Child> started_;  // none when it could not be started early
  std::unique_ptr<LeftOut> left_out_;          // the pages left out so far
  std::unique_ptr<Drawing> drawing_;           // the pages drawn for OCR
  std::uint32_t count_ = 0;                    // the document's pages, as last counted
};

}  // namespace corvelle::pdf::reader
