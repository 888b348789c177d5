#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "corvelle/core/error.hpp"

namespace corvelle::file {

// The Error of a failed system call: the system's message and "(os error <n>)".
Error os_error(int number);

// Owns a file descriptor: closes it when it goes out of scope, unless it was closed on purpose.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;

  int get() const noexcept { return fd_; }

  // Closes it now; throws the system's error, since a file system may report a failed write
  // only here.
  void close();

 private:
  int fd_;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file, pipe or
// socket the program opens later takes one of them and gets what is meant for a standard stream
// (a child's socket would take the log lines as requests). Each is opened the other way round
// (input for writing, output and error for reading), so that using it fails as it did while it
// was closed. Called first at start, before anything is opened. Without /dev/null they stay as
// they are.
void occupy_closed_standard_descriptors() noexcept;

// Makes SIGHUP, SIGINT, SIGQUIT and SIGTERM remove the file of the live `RemovedOnSignal` and put
// back the file of the live `RestoredOnSignal` before they end the process as they would have, so
// that an interrupted run leaves no file half made or half overwritten. A signal the process was
// started ignoring (by nohup, or as a background job) stays ignored. Called once at start. Throws
// the system's error.
void remove_on_ending_signals();

// While it lives, names the file at `path` as one being made (written, not yet renamed into
// place) that those signals remove. One at a time: a second throws std::logic_error, as does a
// path longer than the system takes.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(const std::string& path);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
};

// Writes `kept` back at the start of `fd`, cuts it to `size` and syncs it: as much as can be is
// put back, and nothing is reported. Safe in a signal handler.
void put_back(int fd, std::string_view kept, off_t size) noexcept;

// While it lives, names the file open at `fd` as one being overwritten in place from its start,
// which those signals put back with `put_back(fd, kept, size)`: `kept` its first bytes, as many
// as are overwritten (the caller's, kept alive as long as this), `size` its length before. Once
// `written` says the new content is whole, they cut the file to the new length instead. One at a
// time: a second throws std::logic_error. Such a signal taken by another thread is passed on to
// the one that made this, so that the file is put back between two of its writes, not during one.
class RestoredOnSignal {
 public:
  RestoredOnSignal(int fd, std::string_view kept, off_t size);
  ~RestoredOnSignal();
  RestoredOnSignal(const RestoredOnSignal&) = delete;
  RestoredOnSignal& operator=(const RestoredOnSignal&) = delete;

  // The new content is written whole and synced, `length` bytes from the start.
  void written(off_t length) noexcept;
};

// Writes all of `text` to `fd`, again after an interrupted or partial write. Throws the system's
// error, or Error "failed to write whole buffer" when the descriptor takes nothing.
void write_all(int fd, std::string_view text);

// The whole content of the regular file at `path` (symbolic links followed). Anything else (a
// directory, a device, a pipe or a socket) is refused before a byte is read, so that a pipe
// cannot block the run and a device cannot feed it without end; so is a file of more than
// `max_bytes`. Throws Error whose message is the reason alone (the system's message and
// "(os error <n>)" for a failed call); callers add the path.
std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Hands the content of the regular file at `path` to `consume` a block at a time, without holding
// it whole; refuses and throws as `read_regular_file` does, with no size limit.
void read_regular_file_blocks(const std::filesystem::path& path,
                              const std::function<void(std::string_view)>& consume);

// Throws the Error of `read_regular_file` when `path` is not a regular file, without reading it.
void require_regular_file(const std::filesystem::path& path);

// The bytes of a regular file mapped read-only, as they are in the system's cache: no copy is
// made. Unmapped when this goes; a file removed or renamed meanwhile keeps its bytes mapped.
class Mapping {
 public:
  Mapping(Mapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping& operator=(Mapping&&) = delete;
  ~Mapping();

  std::string_view bytes() const noexcept { return {data_, size_}; }

  // Takes the pages read so far out of the process's memory; they stay in the system's cache and
  // are read in again when next touched.
  void release_resident() const noexcept;

 private:
  friend Mapping map_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);
  Mapping(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const char* data_;
  std::size_t size_;
};

// The regular file at `path` mapped read-only; refuses and throws as `read_regular_file` does.
Mapping map_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace corvelle::file
