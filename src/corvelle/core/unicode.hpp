#pragma once

#include <string>
#include <string_view>
#include <vector>

// Unicode text services over UTF-8 text. Characters are Unicode scalar values; lengths in the
// program's rules are UTF-8 byte lengths (std::string::size).
namespace corvelle::unicode {

// Full case mappings of the root locale: one character may become several ('ß' -> "SS").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

bool is_white_space(char32_t c);  // property White_Space
bool is_alphabetic(char32_t c);   // property Alphabetic
bool is_numeric(char32_t c);      // general categories Nd, Nl and No

// `text` without leading and trailing White_Space characters.
std::string_view trim(std::string_view text);
// The runs of non-White_Space characters of `text`, in order.
std::vector<std::string_view> split_whitespace(std::string_view text);
// `text` without its White_Space characters; every other byte is kept as it is.
std::string without_white_space(std::string_view text);

// Decodes one character starting at `pos` and advances `pos` past it; a byte that does not start
// a well-formed sequence decodes as U+FFFD and is skipped alone.
char32_t next_char(std::string_view text, std::size_t& pos);
// The number of characters of `text`, counted as `next_char` reads them.
std::size_t count_chars(std::string_view text);
std::u32string decode(std::string_view text);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view text);

}  // namespace corvelle::unicode
