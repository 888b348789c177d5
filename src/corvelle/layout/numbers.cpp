/*
 * Parses plain unsigned decimal text into 32 bits, refusing any sign but one leading '+', any
 * non-digit and empty text.
 */
#include "corvelle/layout/numbers.hpp"

#include <limits>

#include "corvelle/core/int_cast.hpp"

namespace corvelle::layout {

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  // A lone "+" also fails here.
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + int_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value never wraps: "4294967296" fails on its last
    // digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
  }
  return int_cast<std::uint32_t>(value);
}

}  // namespace corvelle::layout
