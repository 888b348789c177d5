#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>

#include "corvelle/core/heap.hpp"

namespace corvelle::heap {
namespace {

constexpr std::size_t kPageImageBytes = 1024 * 1024;  // a block the size of a small page image

// Whether a block of `bytes` allocated now is a mapping of its own (given back when freed) rather
// than a piece of the heap.
bool allocated_as_mapping(std::size_t bytes) {
  const std::size_t before = mallinfo2().hblks;
  // Volatile, so that the compiler cannot drop the allocation as unused.
  void* volatile block = std::malloc(bytes);
  const bool mapped = mallinfo2().hblks == before + 1;
  std::free(block);
  return mapped;
}

TEST(HeapPolicy, LargeBlocksComeFromTheHeapOnlyWhileTheBulkPhaseLasts) {
  if (kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator has no mapping threshold";
  }
  use_run_policy();
  EXPECT_TRUE(allocated_as_mapping(kPageImageBytes));
  {
    const BulkPhase phase;
    EXPECT_FALSE(allocated_as_mapping(kPageImageBytes));
  }
  EXPECT_TRUE(allocated_as_mapping(kPageImageBytes));
}

}  // namespace
}  // namespace corvelle::heap
