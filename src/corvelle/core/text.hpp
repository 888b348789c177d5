#pragma once

#include <string_view>
#include <vector>

namespace corvelle::text {

// `text` split at every character of `separators` (ASCII), empty pieces kept.
std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators);

}  // namespace corvelle::text
