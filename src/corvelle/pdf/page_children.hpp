#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvelle/core/error.hpp"
#include "corvelle/pdf/isolation.hpp"
#include "corvelle/pdf/reader.hpp"

// What reading pages and drawing them in children share: the records the children send, the
// bound of a page, the one rule for a child that ends without an answer (its page is tried once
// more, or left out), and the pages left out. Private to the pdf module.
namespace corvelle::pdf::reader {

using Clock = std::chrono::steady_clock;

// The target of the reader's log lines.
constexpr std::string_view kTarget = "corvelle::pdf::reader";

// What reading or drawing one page may take, with the time of Bounds. A statement page reads in
// milliseconds and a few megabytes (PDFium parses its content whole inside FPDF_LoadPage, about
// twice its inflated size); a page whose content inflates to hundreds of megabytes of drawing
// operators would take gigabytes and minutes. Pages are read and drawn in child processes held to
// these bounds, so such a page is left out. What the pages left out of one document may take in
// all (Bounds) is one page at the deadline and half as much again: a sound statement leaves out
// none, and a document of such pages (or of thousands of pages that cannot be loaded) holds the
// machine for well under a minute, not for hours.
constexpr std::size_t kPageMemory = std::size_t{512} << 20;  // bytes beyond what is held before it

// The tags of the children's records. The reading child sends kOpened once it has opened the
// document, then kRead or kLeftOut for each page (each with the page count as it stands then),
// kHanded after the first page once it has handed it to the drawing child, then kDone; the drawing
// child sends kDrawn for each page asked of it. Either sends kFailed with the error that stops its
// work, and then ends.
enum Tag : std::uint8_t { kOpened = 1, kRead, kLeftOut, kDone, kFailed, kDrawn, kHanded };

// Sends the error that ends the child's work, as a kFailed record.
void send_error(const isolation::Sender& out, const Error& error);
// The error a kFailed record carries.
Error error_from(std::string_view payload);

// Why the child ended while it was `doing` ("reading") a page held to `bounds`.
std::string abnormal_end(const isolation::Ending& ending, const Bounds& bounds,
                         std::string_view doing = "reading");

// Why a page is left out once the pages left out took all the time `bounds` gives them.
std::string out_of_time(const Bounds& bounds);

// The tries at one piece of work (a page, or the opening of the document), each by a child that
// may end without an answer, and the time they take.
class Tries {
 public:
  // The next piece: its time counts from now, and it may be tried again.
  void next();
  // A try of the same piece starts now; the time of those before it still counts.
  void start();
  // Whether the piece is tried once more after its child ended as `ending`: only the first time,
  // and only when the child ended for a cause that may not happen again (a signal from outside,
  // the system out of memory), not by the page's own bounds (its memory or its deadline).
  // Otherwise it is left out.
  bool again(const isolation::Ending& ending);
  // What its tries took so far.
  Clock::duration took() const { return earlier_ + (Clock::now() - since_); }
  // When the try under way started.
  Clock::time_point since() const { return since_; }

 private:
  Clock::time_point since_ = Clock::now();
  Clock::duration earlier_{};  // what the tries before it took
  bool again_ = false;         // whether it is being tried again
};

// The pages left out of one reading: one warning for each run of pages left out in a row for one
// reason, and the time they took.
class LeftOut {
 public:
  explicit LeftOut(const Bounds& bounds) : bounds_(bounds) {}

  // Page `index` of `count` could not be `done` ("loaded") for `reason` (empty when none is known)
  // after `took`. It counts against the time the pages left out may take for at most a page's
  // time, whatever its tries took (one ended from outside and one at its deadline, or one asked
  // ahead and looked at late): one page never spends the time of the pages after it.
  void add(std::uint32_t index, std::uint32_t count, std::string_view done, std::string reason,
           Clock::duration took);
  // Pages `from` to the last of `count` are left out without being read: the pages left out took
  // all the time they may.
  void rest_unread(std::uint32_t from, std::uint32_t count);
  // Writes the warning of the run not yet written.
  void flush();

  // What the pages left out may still take.
  Clock::duration left() const { return bounds_.left_out_time - spent_; }
  bool spent() const { return left() <= Clock::duration::zero(); }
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

}  // namespace corvelle::pdf::reader
