#pragma once

#include "corvelle/locale/types.hpp"

// The groups of column types that the table stages treat alike.
namespace corvelle::parser {

// Date, TransactionDate, PostDate or ValueDate.
constexpr bool is_date_type(locale::ColumnType type) {
  return type <= locale::ColumnType::ValueDate;
}

// Amount, Debit, Credit or Balance.
constexpr bool is_amount_type(locale::ColumnType type) {
  return type >= locale::ColumnType::Amount && type <= locale::ColumnType::Balance;
}

// Description, CheckNumber, Reference or TransactionType.
constexpr bool is_general_type(locale::ColumnType type) {
  return type == locale::ColumnType::Description || type == locale::ColumnType::CheckNumber ||
         type == locale::ColumnType::Reference || type == locale::ColumnType::TransactionType;
}

}  // namespace corvelle::parser
