#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "corvelle/parser/hooks.hpp"

// American Express card statements.
namespace corvelle::parsers::amex {

// Finds the table below the statement's "Detail" heading by its lone "Amount" column heading,
// ends it at the statement's footer phrases, and turns the generic header search off.
class AmexHooks final : public parser::hooks::BankHooks {
 public:
  std::string_view bank_id() const override;
  std::string_view bank_name() const override;
  parser::detector::BankFingerprint fingerprint() const override;
  // The en_US configuration with the statement's own date formats and a single header match.
  std::optional<parser::ParserConfig> config() const override;
  // The "Amount" line within five lines below the first detail line at or below `start_line`.
  std::optional<parser::table::HeaderInfo> locate_header(const layout::PageLayout& page,
                                                         std::size_t start_line) const override;
  // Always absent: the generic derivation runs.
  std::optional<std::vector<parser::table::ColumnDef>> derive_columns(
      const parser::table::HeaderInfo& header, const layout::PageLayout& page) const override;
  // Yes at a footer phrase, otherwise no value.
  std::optional<bool> is_table_end(const layout::VisualLine& line,
                                   const parser::table::ParseContext& context) const override;
  bool use_fallback_header_detection() const override;
};

}  // namespace corvelle::parsers::amex
