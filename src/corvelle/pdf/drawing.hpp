#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "corvelle/core/file.hpp"
#include "corvelle/pdf/isolation.hpp"
#include "corvelle/pdf/page_children.hpp"
#include "corvelle/pdf/reader.hpp"
#include "corvelle/pdf/spawner.hpp"
#include "corvelle/pdf/types.hpp"

// The drawing of pages for OCR in a child process, into memory it shares with the program.
// Private to the pdf module.
namespace corvelle::pdf::reader {

// The pages drawn for OCR: the drawing child, the memory it draws into, and the pages still to be
// taken. The memory is made, and the first child and a spawner started, when this is made, before
// the caller has loaded anything large; that child is kept for every page. A child is replaced,
// by one the spawner forks then (as cheap as the first), when it ended (its page is then drawn
// once more, or left out), and when it may still be busy ahead with a page not asked for. The first
// child draws the first page ahead when the reading child that hands it over reads the whole
// document. The page after the one taken is asked for at once, so that it is drawn while the
// caller works; its time counts from then.
class Drawing {
 public:
  // The first child is started now when `start_now`, else when the first page is asked for; it
  // is handed the first page through `handed` when there is one.
  Drawing(const std::filesystem::path& path, const Bounds& bounds, LeftOut& left_out,
          bool start_now, std::optional<file::Descriptor> handed);

  // The reading is done: the first child was handed `ahead` to draw (a resolution of 0 for
  // nothing), when that is known.
  void read(std::optional<PageToDraw> ahead);

  // The pages to draw, of a document of `count` pages: the first is asked for at once.
  void start(std::vector<PageToDraw> pages, std::uint32_t count);

  // What PageReading::next_drawn returns and throws.
  std::optional<RenderedPage> next();

 private:
  void start_child(int handed = -1);
  void ask();
  void ask_ahead();
  RenderedPage taken(const isolation::Record& record);
  void forget_page();
  void end();

  const std::filesystem::path& path_;
  const Bounds& bounds_;
  LeftOut& left_out_;
  std::optional<isolation::SharedBytes> pixels_;  // made before the first child
  std::unique_ptr<isolation::Spawner> spawner_;   // what starts the children after the first
  std::unique_ptr<isolation::Child> child_;       // none until started, and once it ended
  std::deque<PageToDraw> pages_;                  // still to be taken, the one asked for first
  std::uint32_t count_ = 0;                       // the document's pages, as counted
  bool asked_ = false;                            // whether the first page was asked for
  Tries tries_;                                   // of the first page
  bool planned_ = false;                          // whether the child was handed the first page
  std::optional<PageToDraw> ahead_;               // what it was handed, once that is known
};

}  // namespace corvelle::pdf::reader
