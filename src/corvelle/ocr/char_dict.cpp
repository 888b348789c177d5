/*
 * Builds the character classes of a text recogniser. Class 0 is a blank, followed by one code
 * point per entry, closed by a space, and it comes either from a UTF-8 dictionary file or from a
 * built-in Latin set framed the same way. Position in the vector is the class index, so order is
 * what callers rely on.
 */
#include "corvelle/ocr/char_dict.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::ocr::ppocr_engine {

namespace {

constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";
constexpr char32_t kBlank = U'\0';
// The largest dictionary read; the PP-OCR dictionaries hold some thousands of lines.
constexpr std::uint64_t kMaxDictionaryBytes = std::uint64_t{16} << 20;

}  // namespace

std::vector<char32_t> load_char_dict(const std::filesystem::path& path) {
  std::string text;
  try {
    // Read failures and invalid UTF-8 both end up in the catch below, which wraps them with the
    // path.
    text = file::read_regular_file(path, kMaxDictionaryBytes);
    if (!unicode::is_valid_utf8(text)) {
      throw Error("stream did not contain valid UTF-8");
    }
  } catch (const Error& error) {
    throw error.context(fmt::format("Failed to read character dictionary: {}", path.string()));
  }
  // With the blank in front, the k-th non-empty line becomes class k.
  std::vector<char32_t> dict{kBlank};
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line is taken even without a trailing newline.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    // Empty lines are skipped and shift no index. Only the first code point of a line is kept, so
    // "ab" adds just "a".
    if (!line.empty()) {
      std::size_t pos = 0;
      dict.push_back(unicode::next_char(line, pos));
    }
  }
  dict.push_back(U' ');
  log::debug(kTarget, "Loaded dictionary with {} characters (including blank and space)",
             dict.size());
  return dict;
}

std::vector<char32_t> builtin_latin_charset() {
  // Framed like a loaded dictionary, so that its characters sit at the classes they stand for.
  std::vector<char32_t> set{kBlank, U' '};
  // The 94 printable ASCII characters from "!" to "~".
  for (char32_t c = U'!'; c <= U'~'; ++c) {
    set.push_back(c);
  }
  // The 95 Latin-1 characters from U+00A1 to U+00FF, no-break space included.
  for (char32_t c = U'\u00A1'; c <= U'\u00FF'; ++c) {
    set.push_back(c);
  }
  // Eight more characters, which with the two ranges above make the 198 between the frame.
  for (char32_t c :
       {U'\u0152', U'\u0153', U'\u0160', U'\u0161', U'\u0178', U'\u017D', U'\u017E', U'\u20AC'}) {
    set.push_back(c);
  }
  set.push_back(U' ');
  return set;
}

}  // namespace corvelle::ocr::ppocr_engine
