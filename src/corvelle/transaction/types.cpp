/*
 * Maps each TransactionType to the lower-case name the writers put out.
 */
#include "corvelle/transaction/types.hpp"

#include "corvelle/core/error.hpp"

namespace corvelle::transaction {

std::string_view to_string(TransactionType type) {
  switch (type) {
    case TransactionType::Debit:
      return "debit";
    case TransactionType::Credit:
      return "credit";
  }
  // Reached only by a value that is neither enumerator, such as an integer cast to
  // TransactionType.
  fatal("unknown transaction type");
}

}  // namespace corvelle::transaction
