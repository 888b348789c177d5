#pragma once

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

// Makes SIGHUP, SIGINT, SIGQUIT and SIGTERM remove the file of the live `RemovedOnSignal` before
// they end the process as they would have, so that an interrupted run leaves no file half made. A
// signal the process was started ignoring (by nohup, or as a background job) stays ignored. Called
// once at start. Throws the system's error.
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

}  // namespace corvelle::file
