#include "corvelle/ocr/worker_pool.hpp"

#include <exception>
#include <opencv2/core.hpp>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/ocr/image.hpp"

namespace corvelle::ocr {

int worker_count() {
  configure_worker_pool();
  return cv::getNumThreads();
}

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) {
    return;
  }
  configure_worker_pool();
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
