/*
 * Produces the debug text used in log messages. Strings are quoted and walked code point by code
 * point, with escapes for quotes, backslashes, common control characters and other control codes.
 * Floats become their shortest round-tripping fixed form with a forced fraction digit, and NaN and
 * infinities get names.
 */
#include "corvelle/core/debug_format.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "corvelle/core/unicode.hpp"

namespace corvelle {

namespace {

// The C0 range, DEL and the C1 range.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Shortest fixed notation that reads back to the same value, with a ".0" added to whole numbers.
template <class Float>
std::string shortest_with_fraction(Float value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  std::array<char, 400> buffer{};
  // Fixed notation without a precision is the shortest text that reads back exactly. 400
  // characters hold even the largest double (309 integer digits) and the smallest subnormal (about
  // 326 characters).
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string out(buffer.data(), result.ptr);
  // Whole values get ".0": 2.0 prints "2.0" and 1e20 prints "100000000000000000000.0", while 0.5
  // stays "0.5".
  if (out.find('.') == std::string::npos) {
    out += ".0";
  }
  return out;
}

}  // namespace

std::string debug(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::next_char(text, pos);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
  return out + "\"";
}

std::string debug(float value) {
  return shortest_with_fraction(value);
}
std::string debug(double value) {
  return shortest_with_fraction(value);
}
std::string debug(bool value) {
  return value ? "true" : "false";
}

}  // namespace corvelle
