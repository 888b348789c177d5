#include "corvelle/core/file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "corvelle/core/error.hpp"
#include "corvelle/core/int_cast.hpp"

namespace corvelle::file {

Error os_error(int number) {
  return Error(fmt::format("{} (os error {})", std::strerror(number), number));
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void Descriptor::close() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    throw os_error(errno);
  }
}

void occupy_closed_standard_descriptors() noexcept {
  constexpr std::array<int, 3> kOppositeModes = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor, as those below it are open by now.
    if (::open("/dev/null", kOppositeModes[static_cast<std::size_t>(fd)]) != fd) {
      return;
    }
  }
}

namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The file an ending signal removes, set before `being_made` says it is there. Kept in place, not
// allocated, since a signal handler may only read it.
char made_path[PATH_MAX];
std::atomic<bool> being_made{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// The file an ending signal puts back, set before `being_restored` says it is there.
struct Restoration {
  int fd = -1;
  const char* kept = nullptr;
  std::size_t kept_size = 0;
  off_t size = 0;
  pthread_t writer{};
};
Restoration restoration;
std::atomic<bool> being_restored{false};
// The length of its new content once that is whole, else -1.
std::atomic<off_t> written_length{-1};
static_assert(std::atomic<off_t>::is_always_lock_free, "read in a signal handler");

// Only calls that are safe in a signal handler: pthread_self, pthread_equal (a comparison),
// pthread_kill, pwrite, ftruncate, fsync, unlink, sigaction and raise. The signal raised again is
// blocked until the handler returns, and then ends the process with its own status.
void undo_and_end(int signal) {
  if (being_restored.load()) {
    if (::pthread_equal(::pthread_self(), restoration.writer) == 0) {
      // Put back by the writer itself, so that none of its writes lands after the old content.
      const int saved = errno;
      ::pthread_kill(restoration.writer, signal);
      errno = saved;
      return;
    }
    if (const off_t written = written_length.load(); written >= 0) {
      (void)::ftruncate(restoration.fd, written);
      (void)::fsync(restoration.fd);
    } else {
      put_back(restoration.fd, std::string_view(restoration.kept, restoration.kept_size),
               restoration.size);
    }
  }
  if (being_made.load()) {
    ::unlink(made_path);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  ::raise(signal);
}

}  // namespace

void remove_on_ending_signals() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) {
      throw os_error(errno);
    }
    if (current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = undo_and_end;
    if (::sigemptyset(&action.sa_mask) != 0 || ::sigaction(signal, &action, nullptr) != 0) {
      throw os_error(errno);
    }
  }
}

RemovedOnSignal::RemovedOnSignal(const std::string& path) {
  if (being_made.load()) {
    throw std::logic_error("a file being made is already named for removal on a signal");
  }
  if (path.size() >= sizeof made_path) {
    throw std::logic_error("the path of a file being made is longer than a path may be");
  }
  std::memcpy(made_path, path.c_str(), path.size() + 1);
  being_made.store(true);
}

RemovedOnSignal::~RemovedOnSignal() {
  being_made.store(false);
}

void put_back(int fd, std::string_view kept, off_t size) noexcept {
  off_t at = 0;
  while (!kept.empty()) {
    const ssize_t count = ::pwrite(fd, kept.data(), kept.size(), at);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      break;
    }
    kept.remove_prefix(static_cast<std::size_t>(count));
    at += count;
  }
  (void)::ftruncate(fd, size);
  (void)::fsync(fd);
}

RestoredOnSignal::RestoredOnSignal(int fd, std::string_view kept, off_t size) {
  if (being_restored.load()) {
    throw std::logic_error("a file being overwritten is already named to be put back on a signal");
  }
  restoration = {fd, kept.data(), kept.size(), size, ::pthread_self()};
  written_length.store(-1);
  being_restored.store(true);
}

RestoredOnSignal::~RestoredOnSignal() {
  being_restored.store(false);
}

void RestoredOnSignal::written(off_t length) noexcept {
  written_length.store(length);
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw os_error(errno);
    }
    if (written == 0) {
      throw Error("failed to write whole buffer");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

namespace {

// What a file that is not regular is called in the refusal.
const char* kind_of(mode_t mode) {
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISFIFO(mode)) {
    return "a pipe";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a regular file";
}

// The file opened for reading after its kind was checked. A pipe is opened without waiting for
// a writer, so the check comes before anything can block.
Descriptor open_regular(const std::filesystem::path& path, struct stat& info) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    throw os_error(errno);
  }
  if (::fstat(fd.get(), &info) != 0) {
    throw os_error(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    throw os_error(EISDIR);
  }
  if (!S_ISREG(info.st_mode)) {
    throw Error(fmt::format("not a regular file but {}", kind_of(info.st_mode)));
  }
  return fd;
}

// Reads `fd` to its end, handing each block to `consume`. Blocks of 64 KiB stay in the
// processor's cache until the consumer has read them.
void read_blocks(const Descriptor& fd, const std::function<void(std::string_view)>& consume) {
  constexpr std::size_t kChunkSize = std::size_t{1} << 16;  // bytes read per call
  char chunk[kChunkSize];
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk, kChunkSize);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw os_error(errno);
    }
    if (count == 0) {
      return;
    }
    consume(std::string_view(chunk, int_cast<std::size_t>(count)));
  }
}

Error too_large(std::uint64_t max_bytes) {
  return Error(fmt::format("the file is larger than the limit of {} bytes", max_bytes));
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat info {};
  const Descriptor fd = open_regular(path, info);
  if (int_cast<std::uint64_t>(info.st_size) > max_bytes) {
    throw too_large(max_bytes);
  }
  std::string bytes;
  bytes.reserve(int_cast<std::size_t>(info.st_size));
  read_blocks(fd, [&bytes, max_bytes](std::string_view block) {
    // The file may have grown since it was measured.
    if (bytes.size() + block.size() > max_bytes) {
      throw too_large(max_bytes);
    }
    bytes.append(block);
  });
  return bytes;
}

void read_regular_file_blocks(const std::filesystem::path& path,
                              const std::function<void(std::string_view)>& consume) {
  struct stat info {};
  read_blocks(open_regular(path, info), consume);
}

void require_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  open_regular(path, info);
}

Mapping::~Mapping() {
  if (data_ != nullptr) {
    ::munmap(const_cast<char*>(data_), size_);
  }
}

void Mapping::release_resident() const noexcept {
  if (data_ != nullptr) {
    ::madvise(const_cast<char*>(data_), size_, MADV_DONTNEED);
  }
}

Mapping map_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  struct stat info {};
  const Descriptor fd = open_regular(path, info);
  const auto size = int_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) {
    throw too_large(max_bytes);
  }
  // The system maps nothing of an empty file.
  if (size == 0) {
    return Mapping(nullptr, 0);
  }
  void* data = ::mmap(nullptr, int_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) {
    throw os_error(errno);
  }
  return Mapping(static_cast<const char*>(data), int_cast<std::size_t>(size));
}

}  // namespace corvelle::file
