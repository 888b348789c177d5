#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvelle::layout {

// The value of an optional '+' and one or more ASCII digits, when it fits 32 bits without sign.
std::optional<std::uint32_t> parse_unsigned(std::string_view text);

}  // namespace corvelle::layout
