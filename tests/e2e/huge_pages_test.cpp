#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvelle/core/file.hpp"
#include "corvelle/core/heap.hpp"
#include "process.hpp"
#include "scoped_environment.hpp"

// Where the system gives huge pages on request, the program starts itself again with the C
// library's heap in them. The new start is the same process: nothing it writes, the status it
// ends with or the signal that ends it shows that it started twice.
namespace corvelle {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::TempDir;
using testing_support::ProcessResult;
using testing_support::without_times;

constexpr const char* kVariable = "GLIBC_TUNABLES";
// The start of the setting the program starts itself with, the part that the C library leaves of it
// where the process's environment shows it.
constexpr std::string_view kHugePages = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
// A setting of the caller's, which keeps the heap in small pages and the program from starting
// again.
constexpr const char* kRefused = "glibc.malloc.hugetlb=0";
constexpr const char* kStatement = "tests/fixtures/statements/en_us_checking.pdf";

bool huge_pages_on_request() {
  std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(policy, text);
  return text.find("[madvise]") != std::string::npos;
}

std::map<std::string, std::optional<std::string>> environment(
    const std::optional<std::string>& tunables) {
  return {{kVariable, tunables},
          {"CORVELLE_LOG", std::nullopt},
          {"CORVELLE_LOG_STYLE", "never"},
          {"PPOCR_MODEL_DIR", std::nullopt},
          {"PDFIUM_LIB_PATH", std::nullopt},
          {"ORT_DYLIB_PATH", std::nullopt}};
}

// The environment of process `pid`, an entry an element.
std::vector<std::string> environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> entries;
  for (std::string entry; std::getline(in, entry, '\0');) {
    entries.push_back(entry);
  }
  return entries;
}

// How many entries of `environment` set the heap in huge pages as the program does.
std::ptrdiff_t settings_of_huge_pages(const std::vector<std::string>& environment) {
  return std::count_if(environment.begin(), environment.end(),
                       [](const std::string& entry) { return entry.starts_with(kHugePages); });
}

// The KiB of anonymous memory process `pid` holds in huge pages.
std::uint64_t huge_page_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("AnonHugePages:")) {
      return std::stoull(line.substr(line.find_first_not_of(' ', 14)));
    }
  }
  return 0;
}

// What a run held in its writing shows of itself.
struct HeldRun {
  std::string name;
  std::vector<std::string> environment;
  std::uint64_t huge_page_kib = 0;
  int wait_status = 0;  // once it was sent SIGTERM
};

// A run on the statement with GLIBC_TUNABLES at `tunables`, held where it writes its document
// into a pipe with a small buffer and nobody reading, looked at there, then sent SIGTERM.
HeldRun hold_run(const std::optional<std::string>& tunables) {
  TempDir temp;
  const fs::path fifo = temp.path() / "fifo";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr int kPipeBytes = 4096;  // the smallest pipe buffer, below the document's size
  // Read and write, so that neither side waits in opening it.
  const file::Descriptor pipe(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  EXPECT_EQ(::fcntl(pipe.get(), F_SETPIPE_SZ, kPipeBytes), kPipeBytes);
  const pid_t pid = ::fork();
  if (pid == 0) {
    testing_support::exec_program(CORVELLE_BINARY, {"-i", kStatement, "-o", fifo.string()},
                                  environment(tunables), CORVELLE_SOURCE_DIR);
  }
  HeldRun held;
  const file::Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::array<pollfd, 2> ready = {{{pipe.get(), POLLIN, 0}, {process.get(), POLLIN, 0}}};
  if (::poll(ready.data(), ready.size(), -1) == 1 && (ready[0].revents & POLLIN) != 0) {
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), held.name);
    held.environment = environment_of(pid);
    held.huge_page_kib = huge_page_kib(pid);
  } else {
    ADD_FAILURE() << "the run ended before it wrote";
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, &held.wait_status, 0);
  return held;
}

TEST(HugePages, TheProgramStartsAgainOnceWithItsHeapInThemUnlessTheCallerSetsTheLibrary) {
  if (heap::kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator takes no setting of the C library's";
  }
  const HeldRun own = hold_run(std::nullopt);
  const HeldRun callers = hold_run(kRefused);
  for (const HeldRun* held : {&own, &callers}) {
    EXPECT_EQ(held->name, fs::path(CORVELLE_BINARY).filename());
    EXPECT_TRUE(WIFSIGNALED(held->wait_status) && WTERMSIG(held->wait_status) == SIGTERM)
        << "wait status " << held->wait_status;
  }
  EXPECT_THAT(callers.environment, Contains(std::string(kVariable) + "=" + kRefused));
  EXPECT_EQ(settings_of_huge_pages(callers.environment), 0);
  EXPECT_EQ(callers.huge_page_kib, 0u);
  if (!huge_pages_on_request()) {
    EXPECT_EQ(settings_of_huge_pages(own.environment), 0);
    GTEST_SKIP() << "this system gives no huge pages on request";
  }
  EXPECT_EQ(settings_of_huge_pages(own.environment), 1);
  EXPECT_GT(own.huge_page_kib, 0u);
}

// Started again or not, a run writes the same document, log and errors and ends with the same
// status.
TEST(HugePages, ARunStartedAgainGivesWhatARunInSmallPagesGives) {
  const std::vector<std::vector<std::string>> cases = {
      {"-i", kStatement},
      {"-i", kStatement, "-f", "csv"},
      {"-i", "tests/fixtures/pages/scanned_tight_statement.pdf"},
      {"-i", "tests/fixtures/missing.pdf"},
      {"-i", kStatement, "--format", "xml"},
      {"--version"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult own = testing_support::run_process(
        CORVELLE_BINARY, args, environment(std::nullopt), CORVELLE_SOURCE_DIR);
    const ProcessResult refused = testing_support::run_process(
        CORVELLE_BINARY, args, environment(kRefused), CORVELLE_SOURCE_DIR);
    EXPECT_EQ(own.status, refused.status);
    EXPECT_EQ(own.out, refused.out);
    EXPECT_EQ(without_times(own.err), without_times(refused.err));
  }
}

}  // namespace
}  // namespace corvelle
