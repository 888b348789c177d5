#pragma once

#include <array>
#include <filesystem>
#include <string_view>

// Where the document goes: a file named by the command line, written so that a failed run leaves
// an existing file as it was.
namespace corvelle::output {

// Whether `a` and `b` both exist and are one file (links followed).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes `text` as the file `path`: whole beside it and renamed over it, its directory synced; a
// link followed, also a dangling one; where no file may be made beside it, overwritten in place
// with the old content put back on failure. A name of the same file as one of `streams`
// (standard output and error) is written through that stream unless it is a regular file the
// stream does not append to; a device, pipe or socket is written in place.
// Throws the system's error.
void write_file(const std::filesystem::path& path, std::string_view text,
                std::array<int, 2> streams);

}  // namespace corvelle::output
