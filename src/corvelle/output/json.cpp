/*
 * Builds the JSON form of a statement document with nlohmann's ordered_json, so keys come out in
 * the order they are set here rather than sorted. render_json puts the metadata object first, then
 * an array of accounts, each holding its transactions in their stored order. An absent optional
 * field is left out of its object rather than written as null, and decimal amounts and balances go
 * out as strings. Invalid UTF-8 in any text shows up only at the final dump, where it becomes an
 * Error.
 */
#include "corvelle/output/json.hpp"

#include <nlohmann/json.hpp>

#include "corvelle/core/error.hpp"

namespace corvelle::output {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
void put_optional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) {
    object[key] = *value;
  }
}

// A non-template exact match wins over the template in overload resolution, so an optional Decimal
// takes this path and is stored as its string form.
void put_optional(Json& object, const char* key, const std::optional<Decimal>& value) {
  if (value) {
    object[key] = value->to_string();
  }
}

Json metadata_json(const transaction::StatementMetadata& metadata) {
  Json object = Json::object();
  put_optional(object, "bank_id", metadata.bank_id);
  put_optional(object, "bank_name", metadata.bank_name);
  put_optional(object, "period_start", metadata.period_start);
  put_optional(object, "period_end", metadata.period_end);
  put_optional(object, "account_holder", metadata.account_holder);
  object["currency"] = metadata.currency;
  put_optional(object, "source_file", metadata.source_file);
  object["total_pages"] = metadata.total_pages;
  return object;
}

Json transaction_json(const transaction::Transaction& transaction) {
  Json object = Json::object();
  object["date"] = transaction.date.to_string();
  object["description"] = transaction.description;
  object["amount"] = transaction.amount.to_string();
  put_optional(object, "balance", transaction.balance);
  object["type"] = std::string(to_string(transaction.type));
  object["page"] = transaction.page;
  object["row_index"] = transaction.row_index;
  return object;
}

Json account_json(const transaction::Account& account) {
  Json object = Json::object();
  object["account_type"] = account.account_type;
  object["account_number"] = account.account_number;
  put_optional(object, "beginning_balance", account.beginning_balance);
  put_optional(object, "ending_balance", account.ending_balance);
  Json transactions = Json::array();
  for (const auto& transaction : account.transactions) {
    transactions.push_back(transaction_json(transaction));
  }
  object["transactions"] = std::move(transactions);
  return object;
}

}  // namespace

std::string render_json(const transaction::StatementData& document) {
  Json root = Json::object();
  root["metadata"] = metadata_json(document.metadata);
  Json accounts = Json::array();
  for (const auto& account : document.accounts) {
    accounts.push_back(account_json(account));
  }
  root["accounts"] = std::move(accounts);
  try {
    // Two-space indent, non-ASCII characters written as they are rather than escaped, and the
    // strict handler, which throws on invalid UTF-8 instead of replacing it.
    return root.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    throw Error(std::string("Failed to write JSON: ") + e.what());
  }
}

}  // namespace corvelle::output
