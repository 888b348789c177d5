#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Which registered bank hook set fits a statement.
namespace corvelle::parser::detector {

// How a bank hook set recognises its issuer's statements.
struct BankFingerprint {
  std::vector<std::string> required_patterns;  // must all occur in the document (upper-cased)
  std::vector<std::string> header_keywords;    // whole chunk texts among each page's first lines
  std::size_t min_keyword_matches = 0;
};

}  // namespace corvelle::parser::detector
