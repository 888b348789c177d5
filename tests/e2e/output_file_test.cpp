#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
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

// In a child just forked: the program from the repository root on the statement with
// `-o output`, its standard output and error on /dev/null and the ending signals at their default.
[[noreturn]] void exec_run(const fs::path& output) {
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

// That run started; its process id.
pid_t start(const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    exec_run(output);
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

// That run started traced, stopped before its first instruction, by a user who may not make a
// file in a directory of mode 0555 that belongs to someone else (root drops to nobody, since root
// may write anywhere) and without core files (SIGQUIT would leave one); its process id.
pid_t start_traced_unprivileged(const fs::path& output) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    const struct rlimit no_core {};
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        (::geteuid() == 0 &&
         (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ||
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      ::_exit(126);
    }
    exec_run(output);
  }
  return pid;
}

// Whether descriptor `fd` of process `pid` is open on `file`.
bool is_open_on(pid_t pid, std::uint64_t fd, const fs::path& file) {
  std::error_code error;
  const fs::path link =
      fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return !error && link == file;
}

// Lets traced process `pid`, stopped before its first instruction, run until its main thread
// comes back from its first write into `file`, and leaves it stopped there. Signals it is sent
// meanwhile are delivered as they would have been. False when it ended first, with `status` its
// wait status; it is then reaped.
bool run_to_first_write_into(pid_t pid, const fs::path& file, int& status) {
  constexpr int kSystemCallStop = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD
  long pass_on = 0;
  bool writing = false;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on) != 0 || ::waitpid(pid, &status, 0) != pid) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    if (!WIFSTOPPED(status)) {
      return false;
    }
    pass_on = 0;
    if (WSTOPSIG(status) != kSystemCallStop) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) {
      continue;
    }
    if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
      writing = call.entry.nr == SYS_write && is_open_on(pid, call.entry.args[0], file);
    } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && writing) {
      return true;
    }
  }
}

// Where no file may be made beside it, an existing output file is overwritten in place. A run
// ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT right after the document went over it puts the old
// content back, longer or shorter than the document, before it ends by that signal: it used to
// leave the document followed by the old content's tail. The run is held there by tracing it.
TEST(OutputFile, AnEndingSignalDuringAnInPlaceOverwritePutsTheOldContentBack) {
  TempDir temp;
  const fs::path locked = temp.path() / "locked";
  fs::create_directory(locked);
  const fs::path target = locked / "out.json";
  const std::string expected = document();
  const struct {
    int signal;
    std::size_t old_bytes;
  } cases[] = {
      {SIGTERM, expected.size() * 2}, {SIGINT, expected.size() * 2},  {SIGHUP, expected.size() * 2},
      {SIGQUIT, expected.size() * 2}, {SIGTERM, expected.size() / 2},
  };
  fs::permissions(temp.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const struct Unlocked {
    fs::path directory;
    ~Unlocked() { fs::permissions(directory, fs::perms::owner_all); }
  } unlocked{locked};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << ::strsignal(c.signal) << ", " << c.old_bytes << " bytes before");
    fs::permissions(locked, fs::perms::owner_all);
    const std::string old_content(c.old_bytes, '#');
    std::ofstream(target, std::ios::trunc) << old_content;
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read |
                                fs::perms::others_write);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const pid_t pid = start_traced_unprivileged(target);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(run_to_first_write_into(pid, fs::canonical(target), status))
        << "the run ended before it wrote, with wait status " << status;
    // To the main thread, which wrote, so that it is taken there and then.
    EXPECT_EQ(::syscall(SYS_tgkill, pid, pid, c.signal), 0);
    EXPECT_EQ(::ptrace(PTRACE_DETACH, pid, nullptr, 0), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string written = read_file(target);
    EXPECT_EQ(written.substr(0, kShownBytes), old_content.substr(0, kShownBytes));
    EXPECT_TRUE(written == old_content)
        << "the file holds " << written.size() << " bytes, the old content " << old_content.size();
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace corvelle
