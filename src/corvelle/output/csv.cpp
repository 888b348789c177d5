#include "corvelle/output/csv.hpp"

#include <array>
#include <string_view>

namespace corvelle::output {

namespace {

constexpr std::array<std::string_view, 9> kHeader = {"account_number", "account_type", "date",
                                                     "description",    "amount",       "balance",
                                                     "type",           "page",         "row_index"};

void append_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
}

template <std::size_t N>
void append_row(std::string& out, const std::array<std::string_view, N>& fields) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) {
      out += ',';
    }
    append_field(out, fields[i]);
  }
  out += '\n';
}

}  // namespace

std::string render_csv(const transaction::StatementData& document) {
  std::string out;
  append_row(out, kHeader);
  for (const auto& account : document.accounts) {
    for (const auto& transaction : account.transactions) {
      const std::string date = transaction.date.to_string();
      const std::string amount = transaction.amount.to_string();
      const std::string balance = transaction.balance ? transaction.balance->to_string() : "";
      const std::string page = std::to_string(transaction.page);
      const std::string row_index = std::to_string(transaction.row_index);
      append_row(out,
                 std::array<std::string_view, 9>{account.account_number, account.account_type, date,
                                                 transaction.description, amount, balance,
                                                 to_string(transaction.type), page, row_index});
    }
  }
  out.pop_back();
  return out;
}

}  // namespace corvelle::output
