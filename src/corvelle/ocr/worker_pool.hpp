#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

// The global data-parallel pool of the OCR engine (OpenCV's), sized once from CORVELLE_THREADS.
namespace corvelle::ocr {

// The number of workers of the pool: CORVELLE_THREADS when it is a positive number, at most one
// per hardware thread; else one per hardware thread.
int worker_count();

// The worker count that a CORVELLE_THREADS value asks for on a machine with `hardware_threads`:
// a positive decimal number, with any number above `hardware_threads` (however long) counting as
// `hardware_threads`, since more workers than hardware threads only add threads that wait (and
// each takes memory and time to start). Absent for anything else, which keeps the default.
std::optional<int> requested_worker_count(std::string_view value, int hardware_threads);

// Sets the worker count of the pool from CORVELLE_THREADS (`requested_worker_count`), once per
// process; without it the pool keeps one worker per hardware thread.
void configure_worker_pool();

// Calls `task(i)` once for every i below `count` on the pool and returns when all are done; the
// calling thread takes part. Indices are handed out one at a time, so tasks of uneven length
// balance. Inside another pool loop the tasks run one after another on the calling thread. When
// tasks throw, the exception of the lowest such index is rethrown after all have finished.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace corvelle::ocr
