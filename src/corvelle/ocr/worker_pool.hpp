#pragma once

#include <cstddef>
#include <functional>

// The global data-parallel pool of the OCR engine (OpenCV's), sized once from CORVELLE_THREADS.
namespace corvelle::ocr {

// The number of workers of the pool: CORVELLE_THREADS when it is a positive number, else one per
// hardware thread.
int worker_count();

// Calls `task(i)` once for every i below `count` on the pool and returns when all are done; the
// calling thread takes part. Indices are handed out one at a time, so tasks of uneven length
// balance. Inside another pool loop the tasks run one after another on the calling thread. When
// tasks throw, the exception of the lowest such index is rethrown after all have finished.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace corvelle::ocr
