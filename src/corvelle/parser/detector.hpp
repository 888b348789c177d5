#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvelle/layout/types.hpp"

// Which registered bank hook set fits a statement.
namespace corvelle::parser::detector {

// How a bank hook set recognises its issuer's statements.
struct BankFingerprint {
  std::vector<std::string> required_patterns;  // must all occur in the document (upper-cased)
  std::vector<std::string> header_keywords;    // whole chunk texts among each page's first lines
  std::size_t min_keyword_matches = 0;
};

// The id of the best-scoring set among `fingerprints` (in registration order; equal scores keep
// the earlier set), or nothing when no set scores 0.5 or more, or there are no pages or sets.
std::optional<std::string> detect(
    const std::vector<std::pair<std::string, BankFingerprint>>& fingerprints,
    std::span<const layout::PageLayout> pages);

}  // namespace corvelle::parser::detector
