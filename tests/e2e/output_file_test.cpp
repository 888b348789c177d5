#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "corvelle/core/file.hpp"
#include "process.hpp"
#include "scoped_environment.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing_support::ProcessResult;

constexpr const char* kStatement = "tests/fixtures/statements/en_us_checking.pdf";

// The environment of every run: the default PDFium and models, and no log lines but errors, so
// that standard error holds only what the program was asked to write there.
const std::map<std::string, std::optional<std::string>> kQuiet = {{"CORVELLE_LOG", "error"},
                                                                  {"PPOCR_MODEL_DIR", std::nullopt},
                                                                  {"PDFIUM_LIB_PATH", std::nullopt},
                                                                  {"ORT_DYLIB_PATH", std::nullopt}};

constexpr std::size_t kShownBytes = 20;  // of a long file in a failure message

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The document the program writes to an output file: what it writes to standard output, less the
// line feed that ends it there.
std::string document() {
  const ProcessResult result = testing_support::run_process(CORVELLE_BINARY, {"-i", kStatement},
                                                            kQuiet, CORVELLE_SOURCE_DIR);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, result.out.size() - 1);
}

// `script` run by bash from the repository root, with $0 the program, $1 the statement, $2 the
// output name and $3 the log.
ProcessResult shell(const std::string& script, const fs::path& output, const fs::path& log) {
  return testing_support::run_process("/bin/bash",
                                      {"-c", "set -o pipefail; " + script, CORVELLE_BINARY,
                                       kStatement, output.string(), log.string()},
                                      kQuiet, CORVELLE_SOURCE_DIR);
}

// An output name that is the same file as standard output or standard error, by whatever name, is
// written through that stream: after what a shell appends to, or into a pipe.
TEST(OutputFile, ANameOfAStandardStreamIsWrittenThroughIt) {
  TempDir temp;
  const fs::path log = temp.path() / "log";
  const fs::path to_stdout = temp.path() / "so";
  fs::create_symlink("/dev/stdout", to_stdout);
  const fs::path to_stderr = temp.path() / "se";
  fs::create_symlink("/dev/stderr", to_stderr);
  const struct {
    const char* name;
    std::string script;
    fs::path output;
  } cases[] = {
      {"link to standard output, appended", "exec \"$0\" -i \"$1\" -o \"$2\" >> \"$3\"", to_stdout},
      {"link to standard output, a pipe", "\"$0\" -i \"$1\" -o \"$2\" | cat >> \"$3\"", to_stdout},
      {"link to standard error, appended", "exec \"$0\" -i \"$1\" -o \"$2\" 2>> \"$3\"", to_stderr},
      {"the appended file by its own name", "exec \"$0\" -i \"$1\" -o \"$3\" >> \"$3\"", log},
  };
  const std::string expected = "earlier line\n" + document();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(log, std::ios::trunc) << "earlier line\n";
    const ProcessResult result = shell(c.script, c.output, log);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string written = read_file(log);
    EXPECT_EQ(written.substr(0, kShownBytes), expected.substr(0, kShownBytes));
    EXPECT_TRUE(written == expected) << "the log holds " << written.size() << " bytes";
    EXPECT_TRUE(fs::is_symlink(to_stdout));
    EXPECT_TRUE(fs::is_symlink(to_stderr));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 3);
  }
}

// An output name that is a regular file which standard output or error holds without appending
// (opened by the shell to be read and written, or truncated) ends up holding the document alone,
// however much longer its old content was and by whatever name it is reached.
TEST(OutputFile, ARegularFileAStreamDoesNotAppendToHoldsTheDocumentAlone) {
  TempDir temp;
  const fs::path file = temp.path() / "c.json";
  const fs::path to_stdout = temp.path() / "so";
  fs::create_symlink("/dev/stdout", to_stdout);
  const struct {
    const char* name;
    std::string script;
    fs::path output;
  } cases[] = {
      {"standard output read and written", "exec \"$0\" -i \"$1\" -o \"$3\" 1<> \"$3\"", file},
      {"a link to it", "exec \"$0\" -i \"$1\" -o \"$2\" 1<> \"$3\"", to_stdout},
      {"standard error read and written", "exec \"$0\" -i \"$1\" -o \"$3\" 2<> \"$3\"", file},
      {"standard output truncated", "exec \"$0\" -i \"$1\" -o \"$3\" > \"$3\"", file},
  };
  const std::string expected = document();
  const std::string old_content(expected.size() * 2, '#');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::trunc) << old_content;
    const ProcessResult result = shell(c.script, c.output, file);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string written = read_file(file);
    EXPECT_TRUE(written == expected)
        << "the file holds " << written.size() << " bytes, the document " << expected.size();
    EXPECT_TRUE(fs::is_symlink(to_stdout));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
  }
}

// A directory made by a test, removed with its contents.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A regular file is replaced whole wherever it lives, under /dev as anywhere: a run stopped by a
// file-size limit leaves the earlier document as it was and nothing beside it.
TEST(OutputFile, ARegularFileUnderDevIsReplacedWholeOrLeftAlone) {
  std::string pattern = "/dev/shm/corvelle-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) {
    GTEST_SKIP() << "no /dev/shm to make a directory in";
  }
  const fs::path directory(pattern);
  const RemovedAtEnd cleanup{directory};
  const fs::path target = directory / "out.json";
  std::ofstream(target) << "previous good output\n";
  const ProcessResult limited = testing_support::run_process(
      "/usr/bin/prlimit",
      {"--fsize=1000", CORVELLE_BINARY, "-i", kStatement, "-o", target.string()}, kQuiet,
      CORVELLE_SOURCE_DIR);
  EXPECT_EQ(limited.status, 1) << "a status of -1 means the program died of a signal";
  EXPECT_EQ(limited.err, "Error: File too large (os error 27)\n");
  EXPECT_EQ(read_file(target), "previous good output\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

  const ProcessResult unlimited = testing_support::run_process(
      CORVELLE_BINARY, {"-i", kStatement, "-o", target.string()}, kQuiet, CORVELLE_SOURCE_DIR);
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_TRUE(read_file(target) == document());
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

// The program started from the repository root on the statement with `-o output`, its standard
// output and error on /dev/null and the ending signals at their default; its process id.
pid_t start(const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (const int fd : {0, 1, 2}) {
      ::dup2(null_fd, fd);
    }
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      std::signal(signal, SIG_DFL);
    }
    if (::chdir(CORVELLE_SOURCE_DIR) == 0) {
      ::execl(CORVELLE_BINARY, CORVELLE_BINARY, "-i", kStatement, "-o", output.c_str(), nullptr);
    }
    ::_exit(127);
  }
  return pid;
}

// The signals whose handler `pid` has set: the SigCgt mask of its status.
std::uint64_t caught_signals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      return std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
    }
  }
  return 0;
}

// A run ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT first removes the file it was making (the
// unit tests show how), then ends by that signal. The run is held in its write into a pipe with
// a small buffer and nobody reading, long after its start.
TEST(OutputFile, ARunCatchesTheEndingSignalsAndStillEndsByThem) {
  TempDir temp;
  const fs::path fifo = temp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr int kPipeBytes = 4096;  // the smallest pipe buffer, below the document's size
  // Read and write, so that neither side waits in opening it.
  const file::Descriptor pipe(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(pipe.get(), 0);
  ASSERT_EQ(::fcntl(pipe.get(), F_SETPIPE_SZ, kPipeBytes), kPipeBytes);
  const pid_t pid = start(fifo);
  // Waits for the document or for the end of a run that never writes it.
  const file::Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  ASSERT_GE(process.get(), 0);
  std::array<pollfd, 2> ready = {{{pipe.get(), POLLIN, 0}, {process.get(), POLLIN, 0}}};
  ASSERT_EQ(::poll(ready.data(), ready.size(), -1), 1);
  ASSERT_NE(ready[0].revents & POLLIN, 0) << "the run ended before it wrote";
  char first = 0;
  ASSERT_EQ(::read(pipe.get(), &first, 1), 1);
  EXPECT_EQ(first, '{');
  const std::uint64_t caught = caught_signals(pid);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    EXPECT_NE(caught & (std::uint64_t{1} << (signal - 1)), 0u) << ::strsignal(signal);
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace corvelle
