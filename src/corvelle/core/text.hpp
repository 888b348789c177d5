#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace corvelle::text {

// ASCII character tests for the readers of dates, years and numbers: page text may hold any
// Unicode, but the figures these readers want are ASCII.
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

inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` split at every character of `separators` (ASCII), empty pieces kept.
std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators);

}  // namespace corvelle::text
