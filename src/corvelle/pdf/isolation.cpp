#include "corvelle/pdf/isolation.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include "corvelle/core/error.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"

namespace corvelle::pdf::isolation {
namespace {

constexpr std::size_t kHeaderBytes = 1 + sizeof(std::uint32_t);  // tag, payload size
// The pipe's buffer: a page's characters (some 28 bytes each) pass in a few writes.
constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kReadBytes = 1 << 20;  // bytes taken from the pipe at a time
constexpr int kBodyFailed = 70;              // exit status of a child whose work threw
constexpr int kSendFailed = 71;              // exit status of a child whose parent is gone
constexpr std::size_t kStatmBytes = 256;
constexpr int kKeptHeapBytes =
    64
    << 20;  // free heap a child keeps rather than give back     // /proc/self/statm: seven numbers

std::string system_error(const char* what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

void close_quietly(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

Payload& Payload::u32(std::uint32_t value) {
  return bytes(&value, sizeof value);
}

Payload& Payload::u64(std::uint64_t value) {
  return bytes(&value, sizeof value);
}

Payload& Payload::f32(float value) {
  return bytes(&value, sizeof value);
}

Payload& Payload::text(std::string_view value) {
  u64(value.size());
  return bytes(value.data(), value.size());
}

Payload& Payload::bytes(const void* data, std::size_t size) {
  if (size > 0) {
    data_.append(static_cast<const char*>(data), size);
  }
  return *this;
}

std::string_view Cursor::take(std::size_t size) {
  if (size > data_.size()) {
    fatal("a record of the page reader is shorter than its contents");
  }
  const std::string_view part = data_.substr(0, size);
  data_.remove_prefix(size);
  return part;
}

std::uint32_t Cursor::u32() {
  std::uint32_t value = 0;
  bytes(&value, sizeof value);
  return value;
}

std::uint64_t Cursor::u64() {
  std::uint64_t value = 0;
  bytes(&value, sizeof value);
  return value;
}

float Cursor::f32() {
  float value = 0;
  bytes(&value, sizeof value);
  return value;
}

std::string Cursor::text() {
  return std::string(take(int_cast<std::size_t>(u64())));
}

void Cursor::bytes(void* out, std::size_t size) {
  const std::string_view part = take(size);
  if (size > 0) {  // an empty vector's data may be null
    std::memcpy(out, part.data(), size);
  }
}

void Sender::send(std::uint8_t tag, const Payload& payload, const void* tail,
                  std::size_t tail_size) const {
  std::array<char, kHeaderBytes> header{};
  header[0] = static_cast<char>(tag);
  const auto size = int_cast<std::uint32_t>(payload.data().size() + tail_size);
  std::memcpy(header.data() + 1, &size, sizeof size);
  std::array<iovec, 3> parts{iovec{header.data(), header.size()},
                             iovec{const_cast<char*>(payload.data().data()), payload.data().size()},
                             iovec{const_cast<void*>(tail), tail_size}};
  std::size_t part = 0;
  while (part < parts.size()) {
    const ssize_t written = ::writev(fd_, &parts[part], static_cast<int>(parts.size() - part));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      ::_exit(kSendFailed);
    }
    auto done = static_cast<std::size_t>(written);
    while (part < parts.size() && done >= parts[part].iov_len) {
      done -= parts[part].iov_len;
      ++part;
    }
    if (part < parts.size()) {
      parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + done;
      parts[part].iov_len -= done;
    }
  }
}

Child::Child(const std::function<void(const Sender&)>& body) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw Error("Failed to start the page reader", {system_error("pipe")});
  }
  // A smaller buffer only costs more writes.
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    const std::string cause = system_error("fork");
    close_quietly(fds[0]);
    close_quietly(fds[1]);
    throw Error("Failed to start the page reader", {cause});
  }
  if (pid_ == 0) {
    // A parent that dies leaves no reader behind, whatever page it is on.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(kSendFailed);
    }
    // The child's heap serves one page after another; handing it back to the system after each
    // page would only have it faulted in again for the next.
    ::mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
    ::close(fds[0]);
    const Sender sender(fds[1]);
    log::relay([&sender](log::Level level, std::string_view target, std::string_view message) {
      sender.send(kLogTag,
                  Payload().u32(static_cast<std::uint32_t>(level)).text(target).text(message));
    });
    int status = 0;
    try {
      body(sender);
    } catch (...) {
      status = kBodyFailed;
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  fd_ = fds[0];
}

Child::~Child() {
  if (pid_ > 0) {
    finish(true);
  }
}

std::optional<Record> Child::take_record() {
  const std::size_t held = buffer_.size() - taken_;
  if (held < kHeaderBytes) {
    return std::nullopt;
  }
  std::uint32_t size = 0;
  std::memcpy(&size, buffer_.data() + taken_ + 1, sizeof size);
  if (held - kHeaderBytes < size) {
    return std::nullopt;
  }
  Record record{static_cast<std::uint8_t>(buffer_[taken_]),
                std::string_view(buffer_).substr(taken_ + kHeaderBytes, size)};
  taken_ += kHeaderBytes + size;
  return record;
}

std::optional<Record> Child::next(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  for (;;) {
    if (auto record = take_record()) {
      if (record->tag != kLogTag) {
        return record;
      }
      Cursor cursor(record->payload);
      const auto level = static_cast<log::Level>(cursor.u32());
      const std::string target = cursor.text();
      log::write(level, target, cursor.text());
      continue;
    }
    if (fd_ < 0) {
      return std::nullopt;
    }
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ending_.timed_out = true;
      finish(true);
      return std::nullopt;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int waited =
        ::poll(&ready, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), INT_MAX)));
    if (waited < 0 && errno != EINTR) {
      const std::string cause = system_error("poll");
      finish(true);
      throw Error("Failed to read from the page reader", {cause});
    }
    if (waited <= 0) {
      continue;
    }
    // Records already taken are dropped before the buffer grows, so it holds about one record.
    buffer_.erase(0, taken_);
    taken_ = 0;
    const std::size_t end = buffer_.size();
    buffer_.resize(end + kReadBytes);
    const ssize_t got = ::read(fd_, buffer_.data() + end, kReadBytes);
    buffer_.resize(end + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      finish(false);
    }
  }
}

void Child::finish(bool kill_first) {
  if (kill_first) {
    ::kill(pid_, SIGKILL);
  }
  close_quietly(fd_);
  fd_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFSIGNALED(status)) {
    ending_.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    ending_.status = WEXITSTATUS(status);
  }
}

void limit_data_growth(std::size_t budget) {
  // Read once a page, so without a stream: the sixth figure of statm is the data segment in pages.
  std::array<char, kStatmBytes> text{};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : ::read(fd, text.data(), text.size() - 1);
  close_quietly(fd);
  unsigned long long data_pages = 0;
  rlimit limit{};
  // Without the process's own figures nothing is limited: a limit guessed too low would refuse
  // pages that read well.
  if (got <= 0 || std::sscanf(text.data(), "%*u %*u %*u %*u %*u %llu", &data_pages) != 1 ||
      ::getrlimit(RLIMIT_DATA, &limit) != 0) {
    return;
  }
  const auto page_bytes = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t wanted = data_pages * page_bytes + budget;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_DATA, &limit);
}

}  // namespace corvelle::pdf::isolation
