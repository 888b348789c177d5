#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvelle/core/date.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/table_records.hpp"
#include "corvelle/transaction/normalizer.hpp"
#include "corvelle/transaction/types.hpp"

// Turns the accepted table rows of one account into its transactions.
namespace corvelle::transaction::builder {

// The transaction being assembled from a first row and its continuation rows; raw cell texts.
struct PendingTransaction {
  std::string date;  // the first row's date, the inherited one, or empty
  std::string description;
  std::optional<std::string> amount;
  std::optional<std::string> debit;
  std::optional<std::string> credit;
  std::optional<std::string> balance;
  std::vector<std::uint32_t> row_indices;  // the first row's, then every continuation row's
  std::uint32_t page = 0;                  // of the first row, counted from 0
  std::uint32_t row_index = 0;             // of the first row, counted from 0
};

// The transactions of `rows` (one account's rows in table order), in row order. Dates without a
// year take `statement_year`, else a year found in the rows' dates, else today's year; a
// `boundary` (a period across New Year) decides their year by their month instead. Never fails:
// rows that make no readable transaction are dropped.
std::vector<Transaction> build_transactions_with_year(
    std::span<const parser::table::RawRow> rows, const parser::ParserConfig& config,
    std::optional<std::int32_t> statement_year,
    std::optional<normalizer::YearBoundary> boundary = std::nullopt);
// The same with today's date given, for reading dates without a year as of another day.
std::vector<Transaction> build_transactions_with_year(
    std::span<const parser::table::RawRow> rows, const parser::ParserConfig& config,
    std::optional<std::int32_t> statement_year, Date today,
    std::optional<normalizer::YearBoundary> boundary = std::nullopt);

// The finished transaction, or nothing when it is legal-footer noise, its date does not read or
// none of its amount, debit and credit texts reads.
std::optional<Transaction> finalize_transaction(PendingTransaction pending,
                                                const parser::ParserConfig& config,
                                                std::optional<std::int32_t> year_hint);
// The same with today's date given.
std::optional<Transaction> finalize_transaction(PendingTransaction pending,
                                                const parser::ParserConfig& config,
                                                std::optional<std::int32_t> year_hint, Date today);

}  // namespace corvelle::transaction::builder
