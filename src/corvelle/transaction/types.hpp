#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvelle/core/date.hpp"
#include "corvelle/core/decimal.hpp"

// The result of one run: the document the parser builds and the writers turn into JSON or CSV.
// Field order is the order of the keys in the JSON document.
namespace corvelle::transaction {

enum class TransactionType { Debit, Credit };

// "debit" or "credit".
std::string_view to_string(TransactionType type);

struct Transaction {
  Date date;
  std::string description;
  Decimal amount;  // below zero for money out
  std::optional<Decimal> balance;
  TransactionType type;     // Debit exactly when amount is below zero
  std::uint32_t page;       // page of the first row, counted from 1
  std::uint32_t row_index;  // the first row's index in its table on that page, counted from 1
  std::vector<std::uint32_t> row_indices;  // every merged row, counted from 0; never written out
};

struct Account {
  std::string account_type;
  std::string account_number;
  std::optional<Decimal> beginning_balance;
  std::optional<Decimal> ending_balance;
  std::vector<Transaction> transactions;
};

struct StatementMetadata {
  std::optional<std::string> bank_id;
  std::optional<std::string> bank_name;
  std::optional<std::string> period_start;
  std::optional<std::string> period_end;
  std::optional<std::string> account_holder;
  std::string currency;
  std::optional<std::string> source_file;
  std::uint32_t total_pages = 0;
};

struct StatementData {
  StatementMetadata metadata;
  std::vector<Account> accounts;
};

}  // namespace corvelle::transaction
