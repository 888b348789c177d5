#include "corvelle/output/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"

namespace corvelle::output {

namespace {

// Writes into the existing file itself: a device, a pipe or a directory (which fails) is no
// place for a replacement file.
void write_in_place(const std::filesystem::path& path, std::string_view text) {
  file::Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    throw file::os_error(errno);
  }
  file::write_all(file.get(), text);
  file.close();
}

// Reads up to `size` bytes from the start of `fd`, fewer when the file is shorter.
std::string read_start(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      throw file::os_error(errno);
    }
    if (count == 0) {
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  bytes.resize(done);
  return bytes;
}

// Overwrites the existing regular file at `path` where no new file may be made beside it. The
// bytes about to be overwritten are kept first and put back when a write fails (a full disk, a
// file-size limit) or an ending signal comes, so that the old content survives; the file is cut
// to the new length only once the whole text is written and synced.
void overwrite_in_place(const std::filesystem::path& path, std::string_view text) {
  file::Descriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) {
    throw file::os_error(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    throw file::os_error(errno);
  }
  const std::string kept = read_start(file.get(), text.size());
  {
    file::RestoredOnSignal restoration(file.get(), kept, info.st_size);
    try {
      file::write_all(file.get(), text);
      if (::fsync(file.get()) != 0) {
        throw file::os_error(errno);
      }
    } catch (const Error&) {
      file::put_back(file.get(), kept, info.st_size);
      throw;
    }
    // Once cut, the old tail is gone for good: from here a signal finishes the new content.
    restoration.written(static_cast<off_t>(text.size()));
    if (::ftruncate(file.get(), static_cast<off_t>(text.size())) != 0) {
      throw file::os_error(errno);
    }
  }
  file.close();
}

// The permission bits of a new output file: 0666 less the file-creation mask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Opens the directory that holds `target`, so that a rename in it can be made durable. A
// directory we may write to but not read cannot be opened for that; the rename in it still
// stands, unsynced, as it always did (the descriptor is then -1).
file::Descriptor open_directory_of(const std::filesystem::path& target) {
  const std::filesystem::path parent = target.parent_path();
  const char* name = parent.empty() ? "." : parent.c_str();
  file::Descriptor directory(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0 && errno != EACCES) {
    throw file::os_error(errno);
  }
  return directory;
}

// Writes the whole text to `file`, a new file at `temporary` beside `target`, makes it durable,
// then renames it over `target` and syncs the directory, so that a full disk, a size limit or a
// crash leaves either the old file or the new one, never a fragment. On a failure or an ending
// signal before the rename the new file is removed and `target` is left alone.
void replace_file(file::Descriptor file, const std::string& temporary,
                  const std::filesystem::path& target, std::string_view text, mode_t mode) {
  const file::RemovedOnSignal removal(temporary);
  try {
    file::Descriptor directory = open_directory_of(target);
    if (::fchmod(file.get(), mode) != 0) {
      throw file::os_error(errno);
    }
    file::write_all(file.get(), text);
    if (::fsync(file.get()) != 0) {
      throw file::os_error(errno);
    }
    file.close();
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      throw file::os_error(errno);
    }
    if (directory.get() >= 0 && ::fsync(directory.get()) != 0) {
      throw file::os_error(errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool appends(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

// The stream of `streams` (output and error) that is the file `named`, the status of the output
// name with its links followed: reached by /dev/stdout, by a link to it, or by its own name. It is
// written through that stream when it is no regular file or one the shell appends to: opening the
// name anew would truncate what is appended to, and a pipe has no name to open. A regular file the
// stream holds at some position is replaced like any other, since writing there would leave the
// end of a longer old content after the document.
std::optional<int> standard_stream_of(const struct stat& named, std::array<int, 2> streams) {
  for (const int fd : streams) {
    struct stat held {};
    if (::fstat(fd, &held) == 0 && same_inode(named, held) &&
        (!S_ISREG(held.st_mode) || appends(fd))) {
      return fd;
    }
  }
  return std::nullopt;
}

// `path` with the symbolic links that it names followed to their end, also when the last one
// points at nothing yet: the file is then made where the link points.
std::filesystem::path follow_links(std::filesystem::path path) {
  constexpr int kMaxLinks = 40;  // links followed before giving up, as the system does
  for (int followed = 0;; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
      return path;
    }
    if (followed == kMaxLinks) {
      throw file::os_error(ELOOP);
    }
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) {
      throw file::os_error(error.value());
    }
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
}

// The name of the file written beside `target`, for mkostemp: the target's name and a random
// part. The target's name is cut short where the whole would be longer than a file name may be,
// so that a name that fits always has its temporary file.
std::string temporary_template(const std::filesystem::path& target) {
  constexpr std::string_view kRandomPart = ".XXXXXX";
  std::string name = target.filename().string();
  name.resize(std::min<std::size_t>(name.size(), NAME_MAX - kRandomPart.size()));
  name += kRandomPart;
  return (target.parent_path() / name).string();
}

}  // namespace

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         same_inode(first, second);
}

void write_file(const std::filesystem::path& path, std::string_view text,
                std::array<int, 2> streams) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    if (const auto stream = standard_stream_of(info, streams)) {
      file::write_all(*stream, text);
      return;
    }
    // How the file is written depends on its kind, wherever it lives: a device, a pipe or a
    // socket is written into, and a directory fails there with its own error.
    if (!S_ISREG(info.st_mode)) {
      write_in_place(path, text);
      return;
    }
  }
  // A link is followed, so that the file it names is replaced and the link stays.
  const std::filesystem::path target = follow_links(path);
  struct stat followed {};
  if (exists && (::stat(target.c_str(), &followed) != 0 || !same_inode(info, followed))) {
    // The system reaches a file that the links' text does not name, such as a deleted file by its
    // /proc descriptor link: there is no directory to make its replacement in.
    overwrite_in_place(path, text);
    return;
  }
  std::string temporary = temporary_template(target);
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int number = errno;
    // Where no file may be created beside it, an existing file is still overwritten.
    if (exists && (number == EACCES || number == EPERM)) {
      overwrite_in_place(target, text);
      return;
    }
    throw file::os_error(number);
  }
  // An existing file keeps its permissions, as it would when overwritten.
  replace_file(file::Descriptor(fd), temporary, target, text,
               exists ? info.st_mode & 07777 : new_file_mode());
}

}  // namespace corvelle::output
