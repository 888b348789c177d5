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

 private:
  hooks::HooksRegistry registry_;
};

}  // namespace corvelle::parser::generic
