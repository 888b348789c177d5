#pragma once

#include <cstddef>

// How the C library's allocator hands out large blocks: one policy for the run and a looser one
// while the OCR engine is built.
namespace corvelle::heap {

// Whether AddressSanitizer's allocator stands in for the C library's: it has no mapping
// threshold, and its leak check at exit wants everything released.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerAllocator = true;
#else
inline constexpr bool kSanitizerAllocator = false;
#endif
#else
inline constexpr bool kSanitizerAllocator = false;
#endif

// Starts the program again, the same process with the same arguments and one more environment
// variable, with the C library's heap in huge pages where the system gives them to a program that
// asks, and shared by all threads: the models' sessions are then made with a fraction of the page
// faults. The C library reads that setting (GLIBC_TUNABLES) only as a program starts. Returns at
// once when it is set already, whatever its value (so that the program starts again once at most,
// and a caller's setting holds), when the system gives no huge pages on request, under the
// sanitizer's allocator, when the process is traced, or when it was started by a link of another
// name, which a new start would not keep; returns also when the program cannot be started again,
// which then runs on as it is. Called first thing, before anything is set up that a new start
// would lose.
void restart_with_huge_pages(char** argv);

// Blocks from 256 KiB up are mapped from the system and given back when freed. A fixed value also
// stops glibc from raising the limit to the largest block freed so far, which would keep the
// images and tensors of one scanned page in the heap, and the heap growing, for the rest of the
// run. Set once at start-up.
void use_run_policy();

// Keeps up to 64 MiB of freed heap instead of handing it back to the system: for a process that
// reads one page after another, whose next page would only have it faulted in again.
void keep_freed_heap();

// The bytes of the C library's heap that are free: freed blocks it keeps, which the next
// allocations take before the heap grows. They stay in the data segment (a block still in use
// above them keeps the heap from shrinking), though nothing holds them.
std::size_t free_heap_bytes();

// While alive, blocks up to 32 MiB come from the heap: building a model session allocates and
// frees many large blocks, and mapping each afresh costs page faults and copies (the build takes
// about twice as long). On leaving, the run policy is back and the heap's free memory is given
// back to the system, so that what the build freed does not stay resident.
class BulkPhase {
 public:
  BulkPhase();
  ~BulkPhase();
  BulkPhase(const BulkPhase&) = delete;
  BulkPhase& operator=(const BulkPhase&) = delete;
};

}  // namespace corvelle::heap
