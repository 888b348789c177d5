#include "corvelle/core/heap.hpp"

#include <malloc.h>

namespace corvelle::heap {

namespace {

constexpr int kRunMmapThreshold = 256 * 1024;         // bytes
constexpr int kBulkMmapThreshold = 32 * 1024 * 1024;  // bytes; glibc's largest accepted value
constexpr int kKeptHeapBytes = 64 * 1024 * 1024;      // bytes

}  // namespace

void use_run_policy() {
  mallopt(M_MMAP_THRESHOLD, kRunMmapThreshold);
}

void keep_freed_heap() {
  mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
}

std::size_t free_heap_bytes() {
  return mallinfo2().fordblks;
}

BulkPhase::BulkPhase() {
  mallopt(M_MMAP_THRESHOLD, kBulkMmapThreshold);
}

BulkPhase::~BulkPhase() {
  use_run_policy();
  malloc_trim(0);
}

}  // namespace corvelle::heap
