/*
 * Chooses the columns of a table found under a header, or rejects the table as a summary by
 * returning an empty vector. The raw header keywords are checked first, then the bank hook's
 * columns are taken when it offers any, otherwise columns are derived from the header text. When
 * the result still lacks a date or a description column, `table::infer_columns_from_data` refines
 * it from up to thirty lines below the header. The summary test runs on both the raw header and
 * the derived columns, and a last test after inference keeps only tables with a description or a
 * signed amount column.
 */
#include "corvelle/parser/generic_columns.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/parser/column_groups.hpp"
#include "corvelle/parser/table_columns.hpp"

namespace corvelle::parser::generic {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::generic";

constexpr std::size_t kSampleLines = 30;  // lines below the header that show where data stands
constexpr std::size_t kSummaryDateColumns = 2;  // generic date columns without a description

using table::ColumnDef;

// Generic so that the same helper serves the header's keyword/type pairs and the `ColumnDef`
// vectors.
template <class Columns, class Predicate>
bool any_column(const Columns& columns, Predicate predicate) {
  return std::any_of(columns.begin(), columns.end(), predicate);
}

// Counts only columns typed exactly `Date`, not everything `is_date_type` accepts, so other date
// kinds never push a table over the summary-table limit.
std::size_t count_generic_dates(const std::vector<ColumnDef>& columns) {
  return int_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(),
                    [](const ColumnDef& c) { return c.column_type == ColumnType::Date; }));
}

bool has_type(const std::vector<ColumnDef>& columns, ColumnType type) {
  return any_column(columns, [&](const ColumnDef& c) { return c.column_type == type; });
}

}  // namespace

std::vector<ColumnDef> derive_columns(const table::HeaderInfo& header,
                                      const layout::PageLayout& page, const hooks::BankHooks* hooks,
                                      const ParserConfig& config) {
  const std::size_t sample_begin = std::min(header.line_index + 1, page.lines.size());
  const std::size_t sample_end = std::min(header.line_index + 1 + kSampleLines, page.lines.size());
  const std::span<const layout::VisualLine> sample(page.lines.data() + sample_begin,
                                                   sample_end - sample_begin);

  const auto raw_dates = int_cast<std::size_t>(
      std::count_if(header.columns.begin(), header.columns.end(),
                    [](const auto& column) { return column.second == ColumnType::Date; }));
  const bool raw_description = any_column(
      header.columns, [](const auto& column) { return column.second == ColumnType::Description; });
  // Runs before the hook is asked, so no hook can rescue a header with two or more Date keywords
  // and no Description keyword.
  if (!raw_description && raw_dates >= kSummaryDateColumns) {
    log::debug(
        kTarget,
        "Rejecting table - raw header has {} Date columns but no Description (summary table)",
        raw_dates);
    return {};
  }

  std::vector<ColumnDef> derived;
  std::optional<std::vector<ColumnDef>> from_hooks;
  if (hooks != nullptr) {
    from_hooks = hooks->derive_columns(header, page);
  }
  // A hook answers in three ways: no value defers to the generic derivation, an empty vector
  // rejects the table, any other vector replaces the header's columns.
  if (from_hooks) {
    if (from_hooks->empty()) {
      return {};
    }
    derived = std::move(*from_hooks);
  } else {
    derived = table::derive_columns_from_header(header, config.locale_code, page.width);
  }

  const bool has_date =
      any_column(derived, [](const ColumnDef& c) { return is_date_type(c.column_type); });
  const bool has_description = has_type(derived, ColumnType::Description);
  const bool has_amount =
      any_column(derived, [](const ColumnDef& c) { return is_amount_type(c.column_type); });
  const std::size_t generic_dates = count_generic_dates(derived);
  // Repeated on the derived columns because the hook or the header derivation can type columns
  // differently from the raw keywords.
  if (!has_description && generic_dates >= kSummaryDateColumns) {
    log::debug(kTarget,
               "Rejecting table - {} Date columns but no Description (likely summary table)",
               generic_dates);
    return {};
  }
  // A date and a description are enough to trust the columns; an amount column is not required on
  // this path.
  if (has_date && has_description) {
    return derived;
  }

  log::debug(kTarget,
             "Header incomplete (date={}, desc={}, amount={}), using data-driven inference",
             has_date, has_description, has_amount);
  // The derived columns are handed to inference as its starting point; with no lines below the
  // header they are kept unchanged.
  std::vector<ColumnDef> columns =
      sample.empty() ? std::move(derived)
                     : table::infer_columns_from_data(sample, page.width, derived);
  // Only Amount, Debit or Credit count here, so a table that reached inference survives only with
  // one of these or a Description column.
  const bool signed_amount = has_type(columns, ColumnType::Amount) ||
                             has_type(columns, ColumnType::Debit) ||
                             has_type(columns, ColumnType::Credit);
  if (!has_type(columns, ColumnType::Description) && !signed_amount) {
    log::debug(kTarget,
               "Rejecting table - no Description and no Amount column (likely summary table)");
    return {};
  }
  return columns;
}

}  // namespace corvelle::parser::generic
