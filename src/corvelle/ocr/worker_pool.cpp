/*
 * Sizes OpenCV's thread pool once from CORVELLE_THREADS and runs indexed tasks on it. Each task's
 * exception is caught, so the caller sees the lowest-index failure after all tasks have run.
 */
#include "corvelle/ocr/worker_pool.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/text.hpp"

namespace corvelle::ocr {

namespace {

constexpr const char* kThreadsVariable = "CORVELLE_THREADS";

}  // namespace

// Examples with 4 hardware threads: "8" gives 4; "0" and "3a" give none, leaving the pool as it
// is; a number too large for int gives 4.
std::optional<int> requested_worker_count(std::string_view value, int hardware_threads) {
  const bool digits_only = !value.empty() && text::all_ascii_digits(value);
  if (!digits_only) {
    return std::nullopt;
  }
  int count = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (error == std::errc::result_out_of_range) {
    return hardware_threads;
  }
  if (count == 0) {
    return std::nullopt;
  }
  return std::min(count, hardware_threads);
}

void configure_worker_pool() {
  static std::once_flag once;
  // The variable is read once per process, so a later change to it has no effect.
  std::call_once(once, [] {
    const char* value = std::getenv(kThreadsVariable);
    if (value == nullptr) {
      return;
    }
    if (const auto count = requested_worker_count(value, cv::getNumberOfCPUs())) {
      cv::setNumThreads(*count);
    }
  });
}

int worker_count() {
  configure_worker_pool();
  return cv::getNumThreads();
}

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) {
    return;
  }
  configure_worker_pool();
  // There is one slot per index, so workers write without locking, and the failure rethrown is the
  // first by index, not by time.
  std::vector<std::exception_ptr> failures(count);
  const int tasks = int_cast<int>(count);
  cv::parallel_for_(
      cv::Range(0, tasks),
      [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
          const auto index = static_cast<std::size_t>(i);
          try {
            task(index);
          } catch (...) {
            failures[index] = std::current_exception();
          }
        }
      },
      tasks);
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

}  // namespace corvelle::ocr
