#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "corvelle/pdf/isolation.hpp"
#include "corvelle/pdf/page_children.hpp"
#include "corvelle/pdf/reader.hpp"
#include "corvelle/pdf/types.hpp"

// The drawing of pages for OCR in a child process, into memory it shares with the program.
// Private to the pdf module.
namespace corvelle::pdf::reader {

// The pages drawn for OCR: the drawing child, the memory it draws into, and the pages still to be
// taken. The memory is made and the first child started when this is made, before the caller has
// loaded anything large; that child is kept for every page. A child is replaced, by one forked
// then, when it ended (its page is then drawn once more, or left out), and when it may still be
// busy ahead with a page not asked for. The first child draws the first page ahead when the plan
// draws it. The page after the one taken is asked for at once, so that it is drawn while the
// caller works; its time counts from then.
class Drawing {
 public:
  // The first child is started now when `start_now`, else when the first page is asked for.
  Drawing(const std::filesystem::path& path, const Bounds& bounds, LeftOut& left_out, DrawPlan plan,
          bool start_now);

  // The first page kept of the document is `first`. When it is the document's first page, a
  // planned child read it as the reading did, and drew of it what the plan draws; when that page
  // was left out, the child may still be at it, or have ended there.
  void first_read(const PageModel& first);

  // The pages to draw, of a document of `count` pages: the first is asked for at once.
  void start(std::vector<PageToDraw> pages, std::uint32_t count);

  // What PageReading::next_drawn returns and throws.
  std::optional<RenderedPage> next();

 private:
  void start_child(bool planned = false);
  void ask();
  void ask_ahead();
  RenderedPage taken(const isolation::Record& record);
  void forget_page();

  const std::filesystem::path& path_;
  const Bounds& bounds_;
  LeftOut& left_out_;
  const DrawPlan plan_;                           // what the first child draws ahead
  std::optional<isolation::SharedBytes> pixels_;  // made before the first child
  std::unique_ptr<isolation::Child> child_;       // none until started, and once it ended
  std::deque<PageToDraw> pages_;                  // still to be taken, the one asked for first
  std::uint32_t count_ = 0;                       // the document's pages, as counted
  bool asked_ = false;                            // whether the first page was asked for
  Tries tries_;                                   // of the first page
  bool planned_ = false;                          // whether the child was started with a plan
  bool settled_ = false;             // whether a planned child is done with the first page
  std::optional<PageToDraw> ahead_;  // what a planned child drew before it was asked
};

}  // namespace corvelle::pdf::reader
