#pragma once

#include <filesystem>
#include <vector>

namespace corvelle::ocr::ppocr_engine {

// The recogniser's classes from a dictionary file: the blank U+0000, the first character of every
// non-empty line, then a space. Throws Error "Failed to read character dictionary: <path>" with
// the reason as cause when the file is not a regular file, cannot be read or is not UTF-8.
std::vector<char32_t> load_char_dict(const std::filesystem::path& path);

// The built-in Latin set of 198 characters between the blank and the space that frame a loaded
// dictionary: 200 classes, the blank at index 0, the set's own space at 1 and "!" at 2.
std::vector<char32_t> builtin_latin_charset();

}  // namespace corvelle::ocr::ppocr_engine
