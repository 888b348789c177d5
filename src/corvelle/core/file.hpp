#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvelle::file {

// The whole content of the regular file at `path` (symbolic links followed). Anything else (a
// directory, a device, a pipe or a socket) is refused before a byte is read, so that a pipe
// cannot block the run and a device cannot feed it without end; so is a file of more than
// `max_bytes`. Throws Error whose message is the reason alone (the system's message and
// "(os error <n>)" for a failed call); callers add the path.
std::string read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// Throws the Error of `read_regular_file` when `path` is not a regular file, without reading it.
void require_regular_file(const std::filesystem::path& path);

}  // namespace corvelle::file
