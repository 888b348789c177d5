/*
 * Carries a child's failure to the parent as a kFailed record and words why a child ended badly,
 * for the warnings. Tries times one page's attempts and allows a single retry, which is refused
 * after running out of memory or time. LeftOut gathers left-out pages into runs of consecutive
 * pages with the same wording, logged once a run breaks or `flush` is called. It also sums the
 * time those pages cost, each capped at the page bound.
 */
#include "corvelle/pdf/page_children.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"

namespace corvelle::pdf::reader {

// Fields go out as message, cause count, then each cause; `error_from` reads them in that order,
// so the two must change together.
void send_error(const isolation::Sender& out, const Error& error) {
  isolation::Payload payload;
  payload.text(error.message()).u64(error.causes().size());
  for (const auto& cause : error.causes()) {
    payload.text(cause);
  }
  out.send(kFailed, std::move(payload));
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

std::string abnormal_end(const isolation::Ending& ending, const Bounds& bounds,
                         std::string_view doing) {
  // Checked in this order, so a timed-out child that also shows a signal is reported as out of
  // time.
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

std::string out_of_time(const Bounds& bounds) {
  return fmt::format("pages left out took more than {} s in all", bounds.left_out_time.count());
}

void Tries::next() {
  since_ = Clock::now();
  earlier_ = {};
  again_ = false;
}

void Tries::start() {
  since_ = Clock::now();
}

bool Tries::again(const isolation::Ending& ending) {
  // A second failure of the same page, or any that ran out of memory or time, gives no retry.
  // `earlier_` keeps the first try's time and the clock restarts.
  if (ending.out_of_memory || ending.timed_out || again_) {
    return false;
  }
  again_ = true;
  earlier_ = took();
  since_ = Clock::now();
  return true;
}

void LeftOut::add(std::uint32_t index, std::uint32_t count, std::string_view done,
                  std::string reason, Clock::duration took) {
  // A page costs at most `page_time`, e.g. 45 s taken with a 30 s bound adds 30 s.
  spent_ += std::min<Clock::duration>(took, bounds_.page_time);
  if (index == 0) {
    first_reason_ = reason;
  }
  // Pages 3, 4 and 5 with one reason extend one run, logged as "Pages 4 to 6"; any gap or other
  // wording starts a new run.
  if (run_ && run_->last + 1 == index && run_->done == done && run_->reason == reason) {
    run_->last = index;
    run_->count = count;
    return;
  }
  flush();
  run_ = Run{index, index, count, std::string(done), std::move(reason)};
}

void LeftOut::rest_unread(std::uint32_t from, std::uint32_t count) {
  // The pending run is logged first, so warnings stay in page order.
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

void LeftOut::flush() {
  if (!run_) {
    return;
  }
  // An empty reason leaves the message without its colon.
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

}  // namespace corvelle::pdf::reader
