#pragma once

#include <algorithm>
#include <string_view>

// ASCII character tests for the parser's readers of dates, years and numbers: page text may hold
// any Unicode, but the figures these readers want are ASCII.
namespace corvelle::parser {

inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

inline bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool is_ascii_alphanumeric(char c) {
  return is_ascii_digit(c) || is_ascii_letter(c);
}

inline bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_ascii_digit);
}

// True for the empty text too.
inline bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

}  // namespace corvelle::parser
