#include "corvelle/core/heap.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "corvelle/core/file.hpp"

extern char** environ;

namespace corvelle::heap {

namespace {

constexpr int kRunMmapThreshold = 256 * 1024;         // bytes
constexpr int kBulkMmapThreshold = 32 * 1024 * 1024;  // bytes; glibc's largest accepted value
constexpr int kKeptHeapBytes = 64 * 1024 * 1024;      // bytes

constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
// The heap in transparent huge pages: glibc grows it in steps of a huge page and asks for them.
// All threads share that heap: a model session made on a thread of its own would otherwise fill a
// heap of that thread's, which glibc grows outside the huge pages (the text run's CPU time went
// from 0.259 to 0.305 s without it). In small pages the one heap slows the OCR workers of a
// scan, so it goes only with the huge pages.
constexpr const char* kHugePagesTunables =
    "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.arena_max=1";
// The system's choice of transparent huge pages; glibc's setting does anything only where it
// gives them on request.
constexpr const char* kHugePagesPolicy = "/sys/kernel/mm/transparent_hugepage/enabled";
constexpr std::string_view kOnRequest = "[madvise]";
constexpr const char* kOwnStatus = "/proc/self/status";
constexpr std::string_view kNotTraced = "\nTracerPid:\t0\n";
constexpr const char* kOwnName = "/proc/self/comm";
constexpr const char* kOwnProgram = "/proc/self/exe";
constexpr std::size_t kNameBytes = 15;    // of a process's name, the most the system keeps
constexpr std::size_t kReadBytes = 1024;  // past the policy's text and the status's tracer line

// The start of the file at `path`, empty when it cannot be read.
std::string start_of(const char* path) {
  const file::Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  std::string text(kReadBytes, '\0');
  const ssize_t got = fd.get() < 0 ? -1 : ::read(fd.get(), text.data(), text.size());
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// The path of the running program's file, when it leads to that very file and starts it under the
// name the process goes by now: the system names a process after the path's last part, so that
// one started by /proc/self/exe goes by "exe".
std::optional<std::string> own_program_by_name() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink(kOwnProgram, error);
  struct stat running {};
  struct stat named {};
  if (error || ::stat(kOwnProgram, &running) != 0 || ::stat(path.c_str(), &named) != 0 ||
      running.st_dev != named.st_dev || running.st_ino != named.st_ino ||
      start_of(kOwnName) != path.filename().string().substr(0, kNameBytes) + "\n") {
    return std::nullopt;
  }
  return path.string();
}

}  // namespace

void restart_with_huge_pages(char** argv) {
  // The sanitizer's allocator takes no glibc setting.
  if (kSanitizerAllocator || std::getenv(kTunablesVariable) != nullptr ||
      start_of(kHugePagesPolicy).find(kOnRequest) == std::string::npos ||
      // A tracer would take the trap of the new start for a signal sent to the program.
      start_of(kOwnStatus).find(kNotTraced) == std::string::npos) {
    return;
  }
  const std::optional<std::string> program = own_program_by_name();
  if (!program) {
    return;
  }
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.push_back(*entry);
  }
  environment.push_back(const_cast<char*>(kHugePagesTunables));
  environment.push_back(nullptr);
  ::execve(program->c_str(), argv, environment.data());
}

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
