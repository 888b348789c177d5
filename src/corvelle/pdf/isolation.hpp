#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"

// Work done in a child process that may end it: the parent gets the child's records through a
// pipe and sees how it ended, so a page that exhausts a limit costs that page and not the run.
// Private to the pdf module.
namespace corvelle::pdf::isolation {

// One message of the child: a tag of the caller's and its bytes, valid until the next record is
// asked for. The child's log records come back as records of tag kLogTag and are written by the
// parent.
struct Record {
  std::uint8_t tag = 0;
  std::string_view payload;
};
constexpr std::uint8_t kLogTag = 0;

// Builds a record's bytes.
class Payload {
 public:
  Payload();
  Payload& u32(std::uint32_t value);
  Payload& u64(std::uint64_t value);
  Payload& f32(float value);
  Payload& text(std::string_view value);
  Payload& bytes(const void* data, std::size_t size);

 private:
  friend class Sender;
  std::string data_;  // room for the record's header, then its bytes
};

// Reads a record's bytes in the order they were built; a record shorter than what is read is a
// broken invariant of the program.
class Cursor {
 public:
  explicit Cursor(std::string_view data) : data_(data) {}
  std::uint32_t u32();
  std::uint64_t u64();
  float f32();
  std::string text();
  void bytes(void* out, std::size_t size);

 private:
  std::string_view take(std::size_t size);
  std::string_view data_;
};

// The child's end of the pipe.
class Sender {
 public:
  explicit Sender(int fd) : fd_(fd) {}
  // Writes one record whole. A parent that is gone ends the child.
  void send(std::uint8_t tag, Payload payload) const;

 private:
  int fd_;
};

// The child's end of what the parent tells it with Child::tell.
class Receiver {
 public:
  explicit Receiver(int fd) : fd_(fd) {}
  // Waits for the next `size` bytes the parent told; false once the parent tells no more.
  bool read(void* out, std::size_t size) const;

 private:
  int fd_;
};

// How a child ended.
struct Ending {
  bool timed_out = false;      // killed by the parent at the deadline
  bool out_of_memory = false;  // ended by an allocation its data limit refused
  int signal = 0;              // the signal that ended it, 0 when it exited
  int status = 0;              // its exit status when it exited
  std::string unknown;         // why how it ended cannot be known (waiting for it failed), or empty
};

class Spawner;

// A forked child running `body`, which sends its records with the sender it is given and reads
// what the parent tells it with the receiver. The child runs only `body` and ends with _exit, so
// nothing of the parent's (buffers, destructors) runs twice; std::bad_alloc out of `body` ends it
// as out of memory. It goes by `name` (at most 15 bytes) in the system's process lists when one
// is given. It costs the parent one descriptor while it runs. Killed and reaped when destroyed.
// Throws Error when the process cannot be started.
class Child {
 public:
  explicit Child(const std::function<void(const Sender&, const Receiver&)>& body,
                 const char* name = nullptr);
  explicit Child(const std::function<void(const Sender&)>& body, const char* name = nullptr);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next record that is not a log record, writing the log records before it; none when the
  // child has ended or `deadline` passed first (then the child is killed). After none,
  // `ending()` says how the child ended.
  std::optional<Record> next(std::chrono::steady_clock::time_point deadline);
  const Ending& ending() const noexcept { return ending_; }

  // Sends the child `size` bytes for its receiver; false when it no longer takes them (it has
  // ended: `next` then says how).
  bool tell(const void* data, std::size_t size);

  // Kills the child when it is still running, and leaves it to be reaped when this is destroyed,
  // so that its ending does not hold the caller up. Nothing more is asked of it.
  void end();

 private:
  std::optional<Record> take_record();
  bool wait_readable(std::chrono::steady_clock::time_point deadline);
  bool running() const;
  void finish(bool kill_first);

  pid_t pid_ = -1;
  // The parent's end of what the child sends, and of what it is told when `two_way_`; until the
  // child has ended.
  std::optional<file::Descriptor> channel_;
  bool two_way_ = false;
  std::string buffer_;     // bytes read and not yet taken as records, from `taken_` on
  std::size_t taken_ = 0;  // bytes of `buffer_` already taken
  Ending ending_;

  friend class Spawner;
  // A child the spawner started for this process, talking both ways through `channel`.
  Child(pid_t pid, file::Descriptor channel);
};

// poll's result for `fd` becoming readable by `deadline`; past it, `fd` is looked at once.
int poll_readable(int fd, std::chrono::steady_clock::time_point deadline);

// Error "Failed to start the page reader" caused by the system's error (errno) of `what`.
Error start_failure(const char* what);

// The two ends of a local socket of `type`, closed on exec: the caller's first, then the child's.
// Throws `start_failure`.
std::pair<file::Descriptor, file::Descriptor> socket_pair(int type);

// A fork of the calling process that goes by `name` (none: the caller's) from its start, so that
// whoever looks for it by name finds it as soon as it exists.
pid_t fork_named(const char* name);

// The work of a child just forked from `parent`: `body`, its records sent to `out` and what the
// parent tells it read from `told` (-1 when it tells nothing). Ends with _exit, so nothing of the
// parent's (buffers, destructors) runs twice; std::bad_alloc out of `body` ends it as out of
// memory. A parent that dies ends it.
[[noreturn]] void run_child(const std::function<void(const Sender&, const Receiver&)>& body,
                            pid_t parent, int out, int told);

// Memory a parent shares with the children it starts afterwards, mapped in each of them where the
// parent mapped it: a child writes it, the parent copies out of it, and lets go of the pages it
// read, so they count in its resident memory only while it copies. No file stands for it, so a
// limit on the size of files does not hold it. Its pages are taken as they are first written and
// stay taken until it goes: what the largest page drawn wrote stays allocated until then.
class SharedBytes {
 public:
  // Throws Error when the memory cannot be made.
  explicit SharedBytes(std::size_t capacity);
  ~SharedBytes();
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;

  std::size_t capacity() const noexcept { return capacity_; }
  // Where the memory is, in this process and in the children started after it was made.
  std::uint8_t* data() const noexcept { return data_; }

  // Copies its first `size` bytes (at most the capacity) into `out`.
  void copy_to(void* out, std::size_t size) const;

 private:
  std::uint8_t* data_;
  std::size_t capacity_;
};

// How many more descriptors the calling process may open: its limit less the lowest descriptor
// free, those above it taken as free.
std::size_t free_descriptors();

// The calling process's figures of its own memory.
constexpr const char* kStatmPath = "/proc/self/statm";

// The size in bytes of the calling process's data segment (heap and private writable mappings):
// the sixth figure of `statm_path` (which counts the stack too), or when that cannot be read, what
// `probe_data_segment` finds. None when neither can tell.
std::optional<std::uint64_t> data_segment_bytes(const char* statm_path = kStatmPath);

// The size of the data segment without /proc: the lowest data limit under which one more page can
// still be mapped, less that page. It changes the limit while it searches, so nothing else may
// allocate meanwhile; the limit is put back. None when no limit up to the hard one lets a page
// be mapped. For a child only.
std::optional<std::uint64_t> probe_data_segment();

// Lets the calling process hold at most `budget` bytes more than it holds now: its data segment
// (its size as `data_segment_bytes(statm_path)` gives it) less the free heap in it, which the
// allocations to come take first. Past it allocations fail, and an abort that follows a refused
// allocation ends the child as out of memory. For a child only.
void limit_data_growth(std::size_t budget, const char* statm_path = kStatmPath);

// Lowers the limit `limit_data_growth` set by `bytes` the calling process uses outside its data
// segment (memory shared with its parent), so that they count against the same bound. Nothing
// when no limit is set. For a child only.
void charge_data_limit(std::size_t bytes);

}  // namespace corvelle::pdf::isolation
