#include "corvelle/pdf/isolation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <new>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/heap.hpp"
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
constexpr int kOutOfMemory = 72;             // exit status of a child refused an allocation
constexpr std::size_t kStatmBytes = 256;     // /proc/self/statm: seven numbers
constexpr std::size_t kNameBytes = 16;       // a process's name, its final zero included
// The largest data segment the probe looks for, in bytes: more than the whole user address space
// (2^47 bytes), so any segment, a sanitizer's terabytes of shadow memory included.
constexpr std::uint64_t kMaxProbedBytes = std::uint64_t{1} << 50;

std::string system_error(const char* what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

// PDFium aborts when an allocation fails. The refusal's ENOMEM is still set when the abort
// follows it at once; any other abort goes on to end the child with SIGABRT.
void on_abort(int /*signal*/) {
  if (errno == ENOMEM) {
    ::_exit(kOutOfMemory);
  }
}

}  // namespace

Payload::Payload() : data_(kHeaderBytes, '\0') {}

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

void Sender::send(std::uint8_t tag, Payload payload) const {
  std::string& bytes = payload.data_;
  bytes[0] = static_cast<char>(tag);
  const auto size = int_cast<std::uint32_t>(bytes.size() - kHeaderBytes);
  std::memcpy(bytes.data() + 1, &size, sizeof size);
  try {
    file::write_all(fd_, bytes);
  } catch (const Error&) {
    ::_exit(kSendFailed);
  }
}

bool Receiver::read(void* out, std::size_t size) const {
  auto* bytes = static_cast<char*>(out);
  for (std::size_t filled = 0; filled < size;) {
    const ssize_t got = ::read(fd_, bytes + filled, size - filled);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

Error start_failure(const char* what) {
  return Error("Failed to start the page reader", {system_error(what)});
}

std::pair<file::Descriptor, file::Descriptor> socket_pair(int type) {
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds.data()) != 0) {
    throw start_failure("socketpair");
  }
  return {file::Descriptor(fds[0]), file::Descriptor(fds[1])};
}

pid_t fork_named(const char* name) {
  std::array<char, kNameBytes> own{};
  if (name == nullptr || ::prctl(PR_GET_NAME, own.data()) != 0) {
    return ::fork();
  }
  ::prctl(PR_SET_NAME, name);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::prctl(PR_SET_NAME, own.data());
  }
  return pid;
}

[[noreturn]] void run_child(const std::function<void(const Sender&, const Receiver&)>& body,
                            pid_t parent, int out, int told) {
  // A parent that dies leaves no child behind, whatever page it is on.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    ::_exit(kSendFailed);
  }
  const Sender sender(out);
  log::relay([&sender](log::Level level, std::string_view target, std::string_view message) {
    sender.send(kLogTag,
                Payload().u32(static_cast<std::uint32_t>(level)).text(target).text(message));
  });
  int status = 0;
  try {
    body(sender, Receiver(told));
  } catch (const std::bad_alloc&) {
    status = kOutOfMemory;
  } catch (...) {
    status = kBodyFailed;
  }
  ::_exit(status);
}

Child::Child(const std::function<void(const Sender&)>& body, const char* name) {
  // A pipe, which holds more than a socket: a page's characters pass in a few writes.
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw start_failure("pipe");
  }
  file::Descriptor read_end(fds[0]);
  const file::Descriptor write_end(fds[1]);
  // A smaller buffer only costs more writes.
  ::fcntl(read_end.get(), F_SETPIPE_SZ, kPipeBytes);
  const pid_t parent = ::getpid();
  pid_ = fork_named(name);
  if (pid_ < 0) {
    throw start_failure("fork");
  }
  if (pid_ == 0) {
    ::close(read_end.get());
    run_child([&body](const Sender& out, const Receiver& /*told*/) { body(out); }, parent,
              write_end.get(), -1);
  }
  channel_.emplace(std::move(read_end));
}

Child::Child(const std::function<void(const Sender&, const Receiver&)>& body, const char* name)
    : two_way_(true) {
  // One socket both ways, so that the child costs the parent one descriptor, and telling a child
  // that has ended fails instead of raising SIGPIPE.
  auto [ours, theirs] = socket_pair(SOCK_STREAM);
  const pid_t parent = ::getpid();
  pid_ = fork_named(name);
  if (pid_ < 0) {
    throw start_failure("fork");
  }
  if (pid_ == 0) {
    ::close(ours.get());
    run_child(body, parent, theirs.get(), theirs.get());
  }
  channel_.emplace(std::move(ours));
}

Child::Child(pid_t pid, file::Descriptor channel)
    : pid_(pid), channel_(std::move(channel)), two_way_(true) {}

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

int poll_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  const auto left = std::max<milliseconds::rep>(
      std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()).count(), 0);
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(std::min<milliseconds::rep>(left, INT_MAX)));
}

bool Child::wait_readable(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Past the deadline the pipe is still looked at once, and what it holds is taken, whenever the
    // child sent it: a page a child finished before the parent came for it is not lost.
    const bool past = std::chrono::steady_clock::now() >= deadline;
    const int waited = poll_readable(channel_->get(), deadline);
    if (waited < 0 && errno != EINTR) {
      const std::string cause = system_error("poll");
      finish(true);
      throw Error("Failed to read from the page reader", {cause});
    }
    if (waited > 0) {
      return true;
    }
    if (waited == 0 && past) {
      ending_.timed_out = true;
      finish(true);
      return false;
    }
  }
}

std::optional<Record> Child::next(std::chrono::steady_clock::time_point deadline) {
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
    if (!channel_ || !wait_readable(deadline)) {
      return std::nullopt;
    }
    // Records already taken are dropped before the buffer grows, so it holds about one record.
    buffer_.erase(0, taken_);
    taken_ = 0;
    const std::size_t end = buffer_.size();
    buffer_.resize(end + kReadBytes);
    const ssize_t got = ::read(channel_->get(), buffer_.data() + end, kReadBytes);
    buffer_.resize(end + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      finish(false);
    }
  }
}

bool Child::tell(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  if (!two_way_) {
    return false;  // it reads nothing of it
  }
  for (std::size_t sent = 0; channel_ && sent < size;) {
    const ssize_t put = ::send(channel_->get(), bytes + sent, size - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      return false;
    }
    sent += static_cast<std::size_t>(put);
  }
  return channel_.has_value();
}

void Child::end() {
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGKILL);
  }
  channel_.reset();
}

bool Child::running() const {
  siginfo_t info{};
  // Not reaped: a child that has ended stays waitable, and one reaped elsewhere (SIGCHLD ignored)
  // is no longer ours, its pid free for another process.
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void Child::finish(bool kill_first) {
  if (kill_first && running()) {
    ::kill(pid_, SIGKILL);
  }
  channel_.reset();
  int status = 0;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (reaped < 0) {
    ending_.unknown = system_error("waitpid");
  } else if (WIFSIGNALED(status)) {
    ending_.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    ending_.status = WEXITSTATUS(status);
    ending_.out_of_memory = ending_.status == kOutOfMemory;
  }
}

SharedBytes::SharedBytes(std::size_t capacity) : capacity_(capacity) {
  // Reserved as it is written: most of it is never written.
  void* data = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data == MAP_FAILED) {
    throw Error("Failed to make shared memory", {system_error("mmap")});
  }
  data_ = static_cast<std::uint8_t*>(data);
}

SharedBytes::~SharedBytes() {
  ::munmap(data_, capacity_);
}

void SharedBytes::copy_to(void* out, std::size_t size) const {
  if (size > capacity_) {
    fatal("more bytes were asked of shared memory than it holds");
  }
  if (size == 0) {
    return;
  }
  std::memcpy(out, data_, size);
  // The pages stay shared, ready for the next writing; only this process's view of them goes.
  ::madvise(data_, size, MADV_DONTNEED);
}

std::size_t free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  // The lowest descriptor free is the one the system gives next.
  const int lowest = ::open("/", O_PATH | O_CLOEXEC);
  if (lowest < 0) {
    return 0;
  }
  ::close(lowest);
  const auto taken = static_cast<rlim_t>(lowest);
  return limit.rlim_cur > taken ? static_cast<std::size_t>(limit.rlim_cur - taken) : 0;
}

std::optional<std::uint64_t> probe_data_segment() {
  rlimit saved{};
  if (::getrlimit(RLIMIT_DATA, &saved) != 0) {
    return std::nullopt;
  }
  const auto page_bytes = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Whether one more page can be mapped while the data segment may hold `pages` pages.
  const auto fits = [&saved, page_bytes](std::uint64_t pages) {
    rlimit trial = saved;
    trial.rlim_cur = pages * page_bytes;
    if (::setrlimit(RLIMIT_DATA, &trial) != 0) {
      return false;
    }
    void* page = ::mmap(nullptr, page_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (page == MAP_FAILED) {
      return false;
    }
    ::munmap(page, page_bytes);
    return true;
  };
  // The data segment is counted in pages; rlim_t holds the bytes of this many at most.
  const std::uint64_t most_pages =
      saved.rlim_max == RLIM_INFINITY ? kMaxProbedBytes / page_bytes : saved.rlim_max / page_bytes;
  std::optional<std::uint64_t> found;
  if (fits(most_pages)) {
    // The lowest page count that fits lies in (low, high].
    std::uint64_t low = 0;
    std::uint64_t high = most_pages;
    while (high - low > 1) {
      const std::uint64_t middle = low + (high - low) / 2;
      (fits(middle) ? high : low) = middle;
    }
    found = (high - 1) * page_bytes;
  }
  ::setrlimit(RLIMIT_DATA, &saved);
  return found;
}

std::optional<std::uint64_t> data_segment_bytes(const char* statm_path) {
  // Read once a page, so without a stream: the sixth figure of statm is the data segment in pages.
  std::array<char, kStatmBytes> text{};
  const file::Descriptor statm(::open(statm_path, O_RDONLY | O_CLOEXEC));
  const ssize_t got = statm.get() < 0 ? -1 : ::read(statm.get(), text.data(), text.size() - 1);
  unsigned long long data_pages = 0;
  if (got <= 0 || std::sscanf(text.data(), "%*u %*u %*u %*u %*u %llu", &data_pages) != 1) {
    // A masked /proc must not lift the bound.
    return probe_data_segment();
  }
  return data_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void limit_data_growth(std::size_t budget, const char* statm_path) {
  const std::optional<std::uint64_t> segment = data_segment_bytes(statm_path);
  rlimit limit{};
  // Without the process's own figures nothing is limited: a limit guessed too low would refuse
  // pages that read well.
  if (!segment || ::getrlimit(RLIMIT_DATA, &limit) != 0) {
    return;
  }
  // What earlier work freed stays in the segment, yet is taken again before it grows: counted as
  // held, a page after a heavy one could take what that one freed beside its own budget.
  const std::uint64_t held = *segment - std::min<std::uint64_t>(heap::free_heap_bytes(), *segment);
  const std::uint64_t wanted = held + budget;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, limit.rlim_max);
  if (::setrlimit(RLIMIT_DATA, &limit) != 0) {
    return;
  }
  struct sigaction on_refusal {};
  on_refusal.sa_handler = on_abort;
  ::sigaction(SIGABRT, &on_refusal, nullptr);
}

void charge_data_limit(std::size_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return;
  }
  limit.rlim_cur = limit.rlim_cur > bytes ? limit.rlim_cur - bytes : 0;
  ::setrlimit(RLIMIT_DATA, &limit);
}

}  // namespace corvelle::pdf::isolation
