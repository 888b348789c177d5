#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"

namespace corvelle::file {
namespace {

namespace fs = std::filesystem;

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvelle_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const char* name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string failure(const fs::path& path, std::uint64_t max_bytes) {
    try {
      read_regular_file(path, max_bytes);
    } catch (const Error& error) {
      return error.message();
    }
    return "no error";
  }

  static std::string mapping_failure(const fs::path& path, std::uint64_t max_bytes) {
    try {
      map_regular_file(path, max_bytes);
    } catch (const Error& error) {
      return error.message();
    }
    return "no error";
  }

  fs::path dir_;
};

TEST_F(RegularFile, ReadsAFileWholeAlsoThroughALink) {
  const fs::path file = write("a.txt", std::string(200000, 'x') + "end");
  fs::create_symlink(file, dir_ / "link");
  for (const fs::path& path : {file, dir_ / "link"}) {
    SCOPED_TRACE(path.string());
    const std::string bytes = read_regular_file(path, 200003);
    EXPECT_EQ(bytes.size(), 200003u);
    EXPECT_TRUE(bytes.ends_with("xend"));
  }
}

TEST_F(RegularFile, RefusesWhatIsNotARegularFileBeforeReadingIt) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir_ / "fifo_link");
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      // A pipe without a writer would block a plain open or read for ever.
      {fifo, "not a regular file but a pipe"},
      {dir_ / "fifo_link", "not a regular file but a pipe"},
      // A device that never ends would be read until memory runs out.
      {"/dev/zero", "not a regular file but a character device"},
      {dir_, "Is a directory (os error 21)"},
      {dir_ / "missing", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(failure(c.path, 1 << 20), c.reason);
    EXPECT_EQ(mapping_failure(c.path, 1 << 20), c.reason);
    try {
      require_regular_file(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.reason);
    }
  }
}

TEST_F(RegularFile, RefusesAFileAboveTheLimitWithoutReadingIt) {
  const fs::path file = write("big", "");
  // Sparse: the size is there, the bytes are not, so only a read would cost anything.
  fs::resize_file(file, std::uint64_t{8} << 30);
  EXPECT_EQ(failure(file, std::uint64_t{1} << 30),
            "the file is larger than the limit of 1073741824 bytes");
  EXPECT_EQ(mapping_failure(file, std::uint64_t{1} << 30),
            "the file is larger than the limit of 1073741824 bytes");
  const fs::path small = write("small", "12345");
  EXPECT_EQ(failure(small, 4), "the file is larger than the limit of 4 bytes");
  EXPECT_EQ(mapping_failure(small, 4), "the file is larger than the limit of 4 bytes");
  EXPECT_EQ(read_regular_file(small, 5), "12345");
  EXPECT_EQ(map_regular_file(small, 5).bytes(), "12345");
}

// A mapping holds the bytes of the file it was made of, also once another file took its name or
// it was removed, as a kept model is replaced or removed by a preparation while a run uses it.
TEST_F(RegularFile, AMappingHoldsTheFileAsItWasMappedAfterItIsReplacedOrRemoved) {
  const std::string content = std::string(300000, 'm') + "end";
  const fs::path file = write("mapped", content);
  fs::create_symlink(file, dir_ / "link");
  const Mapping through_link = map_regular_file(dir_ / "link", content.size());
  const Mapping replaced = map_regular_file(file, content.size());
  EXPECT_EQ(through_link.bytes(), content);
  // Once out of the process's memory, read in again from the file.
  through_link.release_resident();
  EXPECT_EQ(through_link.bytes(), content);
  write("other", "another file");
  fs::rename(dir_ / "other", file);
  EXPECT_EQ(replaced.bytes(), content);
  Mapping removed = map_regular_file(file, content.size());
  fs::remove(file);
  const Mapping moved = std::move(removed);
  EXPECT_EQ(moved.bytes(), "another file");
  EXPECT_EQ(map_regular_file(write("empty", ""), 0).bytes(), "");
}

// How long the file is named for removal when the signal comes.
enum class Naming { Live, Ended, SignalIgnoredAtStart };

// The wait status of a child process that installs the removal on ending signals, names `path`
// (for as long as `naming` says) and raises `signal`.
int raise_in_child(const fs::path& path, int signal, Naming naming) {
  const pid_t child = ::fork();
  if (child == 0) {
    // SIGQUIT would leave a core file.
    const struct rlimit no_core {};
    ::setrlimit(RLIMIT_CORE, &no_core);
    std::signal(signal, naming == Naming::SignalIgnoredAtStart ? SIG_IGN : SIG_DFL);
    remove_on_ending_signals();
    {
      const RemovedOnSignal removal(path.string());
      if (naming != Naming::Ended) {
        ::raise(signal);
      }
    }
    ::raise(signal);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST_F(RegularFile, AnEndingSignalRemovesTheFileBeingMadeAndStillEndsTheProcess) {
  const struct {
    int signal;
    Naming naming;
    bool ended_by_signal;
    bool removed;
  } cases[] = {
      {SIGTERM, Naming::Live, true, true},
      {SIGINT, Naming::Live, true, true},
      {SIGHUP, Naming::Live, true, true},
      {SIGQUIT, Naming::Live, true, true},
      {SIGTERM, Naming::Ended, true, false},
      {SIGTERM, Naming::SignalIgnoredAtStart, false, false},
      {SIGHUP, Naming::SignalIgnoredAtStart, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(::strsignal(c.signal)) + " naming " +
                 std::to_string(static_cast<int>(c.naming)));
    const fs::path path = write("being_made", "part of a document");
    const int status = raise_in_child(path, c.signal, c.naming);
    if (c.ended_by_signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(fs::exists(path), !c.removed);
  }
}

// How far the new content is written over the old when the signal comes.
enum class Overwrite { NotBegun, Half, Whole, HalfTakenElsewhere };

// The wait status of a child process that installs the handling of ending signals, overwrites
// `path` from its start with `text` as far as `overwrite` says, the file named to be put back,
// and then takes SIGTERM. HalfTakenElsewhere: another thread takes it after half the text, while
// the writer holds it until the text is whole.
int overwrite_in_child(const fs::path& path, const std::string& text, Overwrite overwrite) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGTERM, SIG_DFL);
    remove_on_ending_signals();
    std::ifstream in(path, std::ios::binary);
    const std::string old{std::istreambuf_iterator<char>(in), {}};
    const std::string kept = old.substr(0, text.size());
    const Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    RestoredOnSignal restoration(file.get(), kept, static_cast<off_t>(old.size()));
    const std::string_view half = std::string_view(text).substr(0, text.size() / 2);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    switch (overwrite) {
      case Overwrite::NotBegun:
        break;
      case Overwrite::Half:
        write_all(file.get(), half);
        break;
      case Overwrite::Whole:
        write_all(file.get(), text);
        restoration.written(static_cast<off_t>(text.size()));
        break;
      case Overwrite::HalfTakenElsewhere:
        ::pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
        write_all(file.get(), half);
        std::thread([&terminate] {
          ::pthread_sigmask(SIG_UNBLOCK, &terminate, nullptr);
          ::raise(SIGTERM);
        }).join();
        write_all(file.get(), std::string_view(text).substr(half.size()));
        restoration.written(static_cast<off_t>(text.size()));
        ::pthread_sigmask(SIG_UNBLOCK, &terminate, nullptr);
        break;
    }
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Until the new content is whole, an ending signal puts the old content back, longer or shorter
// than the new; after, it cuts the file to the new content. Taken by another thread, it is handled
// by the writer at its own next step, never under its writes.
TEST_F(RegularFile, AnEndingSignalPutsBackTheFileBeingOverwritten) {
  const struct {
    const char* name;
    Overwrite overwrite;
    bool new_content;  // else the old
  } cases[] = {
      {"not begun", Overwrite::NotBegun, false},
      {"half written", Overwrite::Half, false},
      {"written whole", Overwrite::Whole, true},
      {"half written, taken by another thread", Overwrite::HalfTakenElsewhere, true},
  };
  const std::string text = "{\"the new\": \"document\"}";
  for (const std::string& old : {std::string(text.size() * 3, '#'), std::string("short")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << old.size() << " bytes before");
      const fs::path path = write("overwritten", old);
      const int status = overwrite_in_child(path, text, c.overwrite);
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.new_content ? text : old);
    }
  }
}

// What a child found after it closed the standard descriptors in `closed` (the others open on
// /dev/null for reading and writing) and had them occupied: 0 when nothing it opens afterwards
// takes one, each one closed fails when used as it did while closed, and the others are as they
// were; else the number of the first check that failed.
int occupied_in_child(const std::vector<int>& closed) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(null, fd);
    }
    ::close(null);
    for (const int fd : closed) {
      ::close(fd);
    }
    occupy_closed_standard_descriptors();
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) != 0 || ends[0] < 3 || ends[1] < 3) {
      ::_exit(1);
    }
    for (int fd = 0; fd < 3; ++fd) {
      char byte = 'x';
      if (std::find(closed.begin(), closed.end(), fd) != closed.end()) {
        const ssize_t used = fd == 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
        if (used != -1 || errno != EBADF) {
          ::_exit(2 + fd);
        }
      } else if (::write(fd, &byte, 1) != 1 || ::read(fd, &byte, 1) != 0) {
        ::_exit(5 + fd);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardDescriptors, ClosedOnesAreOccupiedAndFailAsTheyDidWhenUsed) {
  const std::vector<std::vector<int>> cases = {{2}, {1}, {0}, {0, 1, 2}, {1, 2}, {}};
  for (const auto& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    EXPECT_EQ(occupied_in_child(closed), 0);
  }
}

TEST(RestoredOnSignal, NamesOneFileAtATime) {
  {
    const RestoredOnSignal first(-1, "", 0);
    EXPECT_THROW(RestoredOnSignal(-1, "", 0), std::logic_error);
  }
  EXPECT_NO_THROW(RestoredOnSignal(-1, "", 0));
}

TEST(RemovedOnSignal, NamesOneFileAtATime) {
  {
    const RemovedOnSignal first("first");
    EXPECT_THROW(RemovedOnSignal("second"), std::logic_error);
  }
  EXPECT_NO_THROW(RemovedOnSignal("second"));
  EXPECT_THROW(RemovedOnSignal(std::string(PATH_MAX, 'x')), std::logic_error);
}

}  // namespace
}  // namespace corvelle::file
