/*
 * Splits text at single separator characters with find_first_of. n separators always give n+1
 * pieces, so "a,,b" yields "a", "" and "b", and empty text yields one empty piece.
 */
#include "corvelle/core/text.hpp"

namespace corvelle::text {

std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t found = text.find_first_of(separators); found != std::string_view::npos;
       found = text.find_first_of(separators, start)) {
    pieces.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace corvelle::text
