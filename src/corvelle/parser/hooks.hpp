#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/account_section.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/detector.hpp"
#include "corvelle/parser/table_records.hpp"
#include "corvelle/transaction/types.hpp"

// What one issuer's statements need beyond the generic parser. An operation that answers with no
// value leaves the decision to the generic logic.
namespace corvelle::parser::hooks {

class BankHooks {
 public:
  virtual ~BankHooks() = default;

  virtual std::string_view bank_id() const = 0;
  virtual std::string_view bank_name() const = 0;
  virtual detector::BankFingerprint fingerprint() const = 0;
  // Present: replaces locale detection and the locale's configuration.
  virtual std::optional<ParserConfig> config() const = 0;
  // The first header of the issuer's own layout that lies wholly at or below `start_line`.
  virtual std::optional<table::HeaderInfo> locate_header(const layout::PageLayout& page,
                                                         std::size_t start_line) const = 0;
  // Absent: the generic column derivation runs.
  virtual std::optional<std::vector<table::ColumnDef>> derive_columns(
      const table::HeaderInfo& header, const layout::PageLayout& page) const = 0;
  virtual std::optional<bool> is_table_end(const layout::VisualLine& line,
                                           const table::ParseContext& context) const = 0;
  // Yes skips the line.
  virtual std::optional<bool> should_skip_line(const layout::VisualLine& /*line*/,
                                               const table::ParseContext& /*context*/) const {
    return std::nullopt;
  }
  virtual std::optional<bool> is_new_transaction(const table::RawRow& /*row*/) const {
    return std::nullopt;
  }
  virtual void post_process_transaction(transaction::Transaction& /*transaction*/) const {}
  virtual std::optional<AccountSectionInfo> detect_account_section(
      const layout::VisualLine& /*line*/) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> extract_account_number(std::string_view /*text*/) const {
    return std::nullopt;
  }
  // No forbids the generic header search.
  virtual bool use_fallback_header_detection() const = 0;
};

// The registered bank hook sets, in registration order: the order of detection scoring, of its
// tie-break and of lookup by id.
class HooksRegistry {
 public:
  // Takes ownership of `hooks` and appends it.
  void register_hooks(std::unique_ptr<BankHooks> hooks);
  // The first registered set whose id equals `bank_id`; null when none does.
  const BankHooks* get(std::string_view bank_id) const;
  // The ids of the registered sets, in registration order.
  std::vector<std::string_view> bank_ids() const;
  // (id, fingerprint) of every registered set, in registration order, for bank detection.
  std::vector<std::pair<std::string, detector::BankFingerprint>> fingerprints() const;

 private:
  std::vector<std::unique_ptr<BankHooks>> hooks_;
};

}  // namespace corvelle::parser::hooks
