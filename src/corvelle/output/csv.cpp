#include "corvelle/output/csv.hpp"

#include <array>
#include <string_view>

namespace corvelle::output {

namespace {

struct Column {
  std::string_view name;
  bool text;  // text rather than a number or a date
};

constexpr std::array<Column, 9> kColumns = {{
    {"account_number", true},
    {"account_type", true},
    {"date", false},
    {"description", true},
    {"amount", false},
    {"balance", false},
    {"type", true},
    {"page", false},
    {"row_index", false},
}};

// A spreadsheet reads a cell that begins with one of these as a formula.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

// A text cell that a spreadsheet would run as a formula gets a single quote in front, which
// makes it plain text there; numbers and dates are the program's own and stay as they are.
void append_field(std::string& out, std::string_view field, bool text) {
  const bool guarded = text && !field.empty() && kFormulaStarts.find(field.front()) != field.npos;
  const bool quoted = field.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) {
    out += '"';
  }
  if (guarded) {
    out += '\'';
  }
  for (char c : field) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  if (quoted) {
    out += '"';
  }
}

void append_row(std::string& out, const std::array<std::string_view, kColumns.size()>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    append_field(out, fields[i], kColumns[i].text);
  }
  out += '\n';
}

constexpr std::array<std::string_view, kColumns.size()> header() {
  std::array<std::string_view, kColumns.size()> names{};
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    names[i] = kColumns[i].name;
  }
  return names;
}

}  // namespace

std::string render_csv(const transaction::StatementData& document) {
  std::string out;
  append_row(out, header());
  for (const auto& account : document.accounts) {
    for (const auto& transaction : account.transactions) {
      const std::string date = transaction.date.to_string();
      const std::string amount = transaction.amount.to_string();
      const std::string balance = transaction.balance ? transaction.balance->to_string() : "";
      const std::string page = std::to_string(transaction.page);
      const std::string row_index = std::to_string(transaction.row_index);
      append_row(out,
                 std::array<std::string_view, kColumns.size()>{
                     account.account_number, account.account_type, date, transaction.description,
                     amount, balance, to_string(transaction.type), page, row_index});
    }
  }
  out.pop_back();
  return out;
}

}  // namespace corvelle::output
