#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/hooks.hpp"
#include "corvelle/transaction/types.hpp"

namespace corvelle::parser::generic {

// The statement parser: bank and locale choice, statement metadata and the tables of every page.
class GenericParser {
 public:
  // Registers the built-in bank hook sets.
  GenericParser();
  // Uses `registry` as the bank hook sets.
  explicit GenericParser(hooks::HooksRegistry registry);

  // The metadata, accounts and transactions of the statement whose pages, in order, are `pages`.
  transaction::StatementData parse(std::span<const layout::PageLayout> pages) const;

  // The last line of `text` holding an ASCII digit, trimmed; nothing when the trimmed text is
  // empty or 50 bytes or longer.
  static std::optional<std::string> find_date_in_text(std::string_view text);

 private:
  hooks::HooksRegistry registry_;
};

}  // namespace corvelle::parser::generic
