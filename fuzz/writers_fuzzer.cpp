// Random statements through the JSON and CSV writers. Each output must read back, with a strict
// reader, to exactly the values written; the only refusal allowed is the JSON writer's Error for
// text that is not UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvelle/core/date.hpp"
#include "corvelle/core/decimal.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/output/csv.hpp"
#include "corvelle/output/json.hpp"
#include "corvelle/transaction/types.hpp"

namespace {

using corvelle::Date;
using corvelle::Decimal;
using corvelle::transaction::Account;
using corvelle::transaction::StatementData;
using corvelle::transaction::StatementMetadata;
using corvelle::transaction::Transaction;
using corvelle::transaction::TransactionType;
using Json = nlohmann::ordered_json;

// Caps each generated text at 48 bytes.
constexpr std::size_t kMaxTextBytes = 48;
// Upper bounds for the counts drawn below; generation also stops early once the input is used up.
constexpr std::size_t kMaxAccounts = 4;
constexpr std::size_t kMaxTransactions = 6;
constexpr int kMaxDigits = 42;  // a few past the 38 that always fit the 128-bit magnitude

// Aborting turns a broken invariant into a crash that libFuzzer reports together with the input
// that caused it.
void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "writers invariant broken: %s\n", what);
    std::abort();
  }
}

// A decimal together with the text it must be written as, worked out from how it was made.
struct ExpectedDecimal {
  // The parsed value handed to the writers.
  Decimal value;
  // The exact text the writers must print, derived from the generated digits rather than from
  // Decimal itself.
  std::string text;
};

// Each digit consumes its own value from the input, so the output has exactly count characters,
// all of them '0' to '9'.
std::string digits(FuzzedDataProvider& input, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += static_cast<char>('0' + input.ConsumeIntegralInRange<int>(0, 9));
  }
  return out;
}

ExpectedDecimal make_decimal(FuzzedDataProvider& input) {
  const int sign = input.ConsumeIntegralInRange<int>(0, 2);  // none, '-', '+'
  const std::string whole = digits(input, input.ConsumeIntegralInRange<int>(0, kMaxDigits));
  const bool point = input.ConsumeBool();
  std::string fraction =
      point ? digits(input, input.ConsumeIntegralInRange<int>(0, kMaxDigits)) : "";
  // With neither whole nor fraction digits the fraction becomes "0", so the source is never a bare
  // sign or point; with no whole digits the point is written as well, so whole "" and fraction
  // "25" give ".25".
  if (whole.empty() && fraction.empty()) {
    fraction = "0";
  }
  std::string source = sign == 1 ? "-" : sign == 2 ? "+" : "";
  source += whole;
  if (point || whole.empty()) {
    source += '.';
    source += fraction;
  }
  Decimal value;
  try {
    // Up to 42 whole and 42 fraction digits can exceed the magnitude, and parse then throws.
    value = Decimal::parse(source);
  } catch (const corvelle::Error&) {
    // The fallback pairs a default Decimal with "0", so the checks expect that default value to be
    // written as "0".
    return ExpectedDecimal{Decimal{}, "0"};  // too many digits for the magnitude
  }
  // Plain notation: the sign as given (also for zero), no leading zeros, every fraction digit.
  const std::size_t first = whole.find_first_not_of('0');
  // The expected text drops a '+', keeps '-' even for zero, strips leading whole zeros and keeps
  // every fraction digit, trailing zeros too: sign 1, whole "007" and fraction "50" give source
  // "-007.50" and text "-7.50", and ".25" gives "0.25".
  std::string text = sign == 1 ? "-" : "";
  text += first == std::string::npos ? "0" : whole.substr(first);
  if (!fraction.empty()) {
    text += '.';
    text += fraction;
  }
  return ExpectedDecimal{value, text};
}

Date make_date(FuzzedDataProvider& input) {
  // Any 32-bit year, negative or above 9999 included, so both forms that date_text_matches accepts
  // are reached.
  const auto year = input.ConsumeIntegral<std::int32_t>();
  const auto month = input.ConsumeIntegralInRange<unsigned>(1, 12);
  // The day is bounded by days_in_month for that year and month, which is what lets from_ymd be
  // dereferenced unchecked.
  const auto day = input.ConsumeIntegralInRange<unsigned>(1, corvelle::days_in_month(year, month));
  return *Date::from_ymd(year, month, day);
}

std::string make_text(FuzzedDataProvider& input) {
  // Raw bytes, so a text need not be UTF-8; such texts drive the JSON writer's refusal path.
  return input.ConsumeRandomLengthString(kMaxTextBytes);
}

std::optional<std::string> make_optional_text(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) {
    return std::nullopt;
  }
  return make_text(input);
}

// The document and, per decimal, the text it must come out as (in the document's order).
struct Case {
  StatementData document;
  // One entry per transaction across all accounts in document order, so the checks index it with a
  // running counter, not a per-account index.
  std::vector<std::string> amount_texts;
  // Parallel to amount_texts, holding nullopt where a transaction has no balance.
  std::vector<std::optional<std::string>> balance_texts;
  // One entry per account, nullopt included, indexed like document.accounts; ending_texts works
  // the same way.
  std::vector<std::optional<std::string>> beginning_texts;
  std::vector<std::optional<std::string>> ending_texts;
};

std::optional<std::string> optional_decimal(FuzzedDataProvider& input,
                                            std::optional<Decimal>& slot) {
  // Only when the bool is true is slot filled and the expected text returned; otherwise slot is
  // left as it was and nullopt marks the value absent.
  if (!input.ConsumeBool()) {
    return std::nullopt;
  }
  ExpectedDecimal made = make_decimal(input);
  slot = made.value;
  return made.text;
}

Case make_case(FuzzedDataProvider& input) {
  Case made;
  StatementMetadata& metadata = made.document.metadata;
  // FuzzedDataProvider consumes in call order, so this fixed order decides which input bytes feed
  // which field.
  metadata.bank_id = make_optional_text(input);
  metadata.bank_name = make_optional_text(input);
  metadata.period_start = make_optional_text(input);
  metadata.period_end = make_optional_text(input);
  metadata.account_holder = make_optional_text(input);
  metadata.currency = make_text(input);
  metadata.source_file = make_optional_text(input);
  metadata.total_pages = input.ConsumeIntegral<std::uint32_t>();

  const auto accounts = input.ConsumeIntegralInRange<std::size_t>(0, kMaxAccounts);
  // The remaining_bytes guard stops adding accounts once the input is exhausted, so there may be
  // fewer accounts than drawn.
  for (std::size_t a = 0; a < accounts && input.remaining_bytes() > 0; ++a) {
    Account account;
    account.account_type = make_text(input);
    account.account_number = make_text(input);
    // Both balance texts are pushed for every account, absent ones as nullopt, keeping them
    // aligned with the account index.
    made.beginning_texts.push_back(optional_decimal(input, account.beginning_balance));
    made.ending_texts.push_back(optional_decimal(input, account.ending_balance));
    const auto transactions = input.ConsumeIntegralInRange<std::size_t>(0, kMaxTransactions);
    for (std::size_t t = 0; t < transactions && input.remaining_bytes() > 0; ++t) {
      const Date date = make_date(input);
      std::string description = make_text(input);
      ExpectedDecimal amount = make_decimal(input);
      // amount_texts and balance_texts both grow by one per transaction, so they share the running
      // transaction index.
      made.amount_texts.push_back(amount.text);
      std::optional<Decimal> balance;
      made.balance_texts.push_back(optional_decimal(input, balance));
      const TransactionType type =
          input.ConsumeBool() ? TransactionType::Debit : TransactionType::Credit;
      const auto page = input.ConsumeIntegral<std::uint32_t>();
      const auto row_index = input.ConsumeIntegral<std::uint32_t>();
      // Zero to three extra row indices, each a full 32-bit value.
      std::vector<std::uint32_t> row_indices(input.ConsumeIntegralInRange<std::size_t>(0, 3));
      for (auto& row : row_indices) {
        row = input.ConsumeIntegral<std::uint32_t>();
      }
      Transaction transaction{date,      std::move(description), amount.value, balance, type, page,
                              row_index, std::move(row_indices)};
      account.transactions.push_back(std::move(transaction));
    }
    made.document.accounts.push_back(std::move(account));
  }
  return made;
}

bool all_text_is_utf8(const StatementData& document) {
  // An absent optional counts as valid; currency, a plain string, converts to a present optional
  // and so is always checked.
  const auto valid = [](const std::optional<std::string>& text) {
    return !text || corvelle::unicode::is_valid_utf8(*text);
  };
  const StatementMetadata& m = document.metadata;
  bool ok = valid(m.bank_id) && valid(m.bank_name) && valid(m.period_start) &&
            valid(m.period_end) && valid(m.account_holder) && valid(m.currency) &&
            valid(m.source_file);
  for (const Account& account : document.accounts) {
    ok = ok && valid(account.account_type) && valid(account.account_number);
    for (const Transaction& transaction : account.transactions) {
      ok = ok && valid(transaction.description);
    }
  }
  return ok;
}

// The date form: "YYYY-MM-DD" for years 0..9999, else an explicit sign and at least four digits.
bool date_text_matches(std::string_view text, const Date& date) {
  // Years 0 to 9999 must be exactly four digits without a sign; any other year needs a sign and
  // four or more digits, as in "+12345-01-02" or "-0012-03-04".
  const bool plain = date.year() >= 0 && date.year() <= 9999;
  std::size_t pos = 0;
  bool negative = false;
  if (!plain) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) {
      return false;
    }
    negative = text[0] == '-';
    pos = 1;
  }
  // The first '-' after any sign ends the year, so the sign of a negative year is never taken for
  // the separator.
  const std::size_t year_end = text.find('-', pos);
  if (year_end == std::string_view::npos || year_end - pos < 4 || (plain && year_end - pos != 4)) {
    return false;
  }
  std::int64_t year = 0;
  for (std::size_t i = pos; i < year_end; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    year = year * 10 + (text[i] - '0');
  }
  const std::string_view rest = text.substr(year_end);
  // After the year exactly "-MM-DD" must remain: six characters with dashes at offsets 0 and 3.
  if (rest.size() != 6 || rest[0] != '-' || rest[3] != '-') {
    return false;
  }
  // A pair that is not two digits maps to 100, which no month or day equals, so the comparison
  // fails.
  const auto two = [](std::string_view pair) {
    return pair[0] >= '0' && pair[0] <= '9' && pair[1] >= '0' && pair[1] <= '9'
               ? static_cast<unsigned>((pair[0] - '0') * 10 + (pair[1] - '0'))
               : 100u;
  };
  return (negative ? -year : year) == date.year() && two(rest.substr(1, 2)) == date.month() &&
         two(rest.substr(4, 2)) == date.day();
}

// ordered_json keeps members in the order the text listed them, which is what lets the checks
// compare key order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) {
    keys.push_back(item.key());
  }
  return keys;
}

void check_optional_member(const Json& object, const char* key,
                           const std::optional<std::string>& value) {
  // An absent value must leave the key out entirely; a null member would fail here.
  require(object.contains(key) == value.has_value(), "optional key present iff value present");
  if (value) {
    require(object.at(key).is_string() && object.at(key).get<std::string>() == *value,
            "optional text reads back");
  }
}

void check_json(const Case& made, const std::string& text) {
  require(text.empty() || text.back() != '\n', "JSON ends without a line feed");
  const Json root = Json::parse(text);  // throws, and so crashes the target, when not JSON
  // Dumping the parsed tree again with a two-space indent must give back the text byte for byte,
  // fixing whitespace, key order and escaping to that layout; the strict handler throws on text
  // that is not UTF-8.
  require(root.dump(2, ' ', false, Json::error_handler_t::strict) == text,
          "JSON is laid out with a two-space indent");
  require(keys_of(root) == std::vector<std::string>{"metadata", "accounts"}, "top-level keys");

  const StatementMetadata& m = made.document.metadata;
  const Json& metadata = root.at("metadata");
  // Each metadata key in order; currency and total_pages are always written.
  struct Member {
    const char* key;
    const std::optional<std::string>* value;
  };
  // A null value pointer marks a key that is always written; currency and total_pages get their
  // own type checks below.
  const Member members[] = {{"bank_id", &m.bank_id},
                            {"bank_name", &m.bank_name},
                            {"period_start", &m.period_start},
                            {"period_end", &m.period_end},
                            {"account_holder", &m.account_holder},
                            {"currency", nullptr},
                            {"source_file", &m.source_file},
                            {"total_pages", nullptr}};
  std::vector<std::string> keys;
  for (const Member& member : members) {
    if (member.value == nullptr || member.value->has_value()) {
      keys.emplace_back(member.key);
    }
    if (member.value != nullptr) {
      check_optional_member(metadata, member.key, *member.value);
    }
  }
  require(keys_of(metadata) == keys, "metadata keys in order");
  require(metadata.at("currency").get<std::string>() == m.currency, "currency reads back");
  require(metadata.at("total_pages").is_number_unsigned() &&
              metadata.at("total_pages").get<std::uint32_t>() == m.total_pages,
          "total_pages reads back");

  const Json& accounts = root.at("accounts");
  require(accounts.is_array() && accounts.size() == made.document.accounts.size(),
          "one object per account");
  // Runs across all accounts, matching the flattened amount_texts and balance_texts.
  std::size_t t_index = 0;
  for (std::size_t a = 0; a < accounts.size(); ++a) {
    const Account& account = made.document.accounts[a];
    const Json& object = accounts[a];
    keys = {"account_type", "account_number"};
    if (made.beginning_texts[a]) {
      keys.emplace_back("beginning_balance");
    }
    if (made.ending_texts[a]) {
      keys.emplace_back("ending_balance");
    }
    keys.emplace_back("transactions");
    require(keys_of(object) == keys, "account keys in order");
    require(object.at("account_type").get<std::string>() == account.account_type,
            "account_type reads back");
    require(object.at("account_number").get<std::string>() == account.account_number,
            "account_number reads back");
    check_optional_member(object, "beginning_balance", made.beginning_texts[a]);
    check_optional_member(object, "ending_balance", made.ending_texts[a]);

    const Json& transactions = object.at("transactions");
    require(transactions.is_array() && transactions.size() == account.transactions.size(),
            "one object per transaction");
    for (std::size_t t = 0; t < transactions.size(); ++t, ++t_index) {
      const Transaction& transaction = account.transactions[t];
      const Json& item = transactions[t];
      keys = {"date", "description", "amount"};
      if (made.balance_texts[t_index]) {
        keys.emplace_back("balance");
      }
      // The key list is compared exactly, so type, page and row_index must follow the optional
      // balance and no other member may appear.
      keys.insert(keys.end(), {"type", "page", "row_index"});
      require(keys_of(item) == keys, "transaction keys in order");
      require(date_text_matches(item.at("date").get<std::string>(), transaction.date),
              "date reads back");
      require(item.at("description").get<std::string>() == transaction.description,
              "description reads back");
      require(item.at("amount").get<std::string>() == made.amount_texts[t_index],
              "amount reads back");
      check_optional_member(item, "balance", made.balance_texts[t_index]);
      require(item.at("type").get<std::string>() ==
                  (transaction.type == TransactionType::Debit ? "debit" : "credit"),
              "type reads back");
      require(item.at("page").is_number_unsigned() &&
                  item.at("page").get<std::uint32_t>() == transaction.page,
              "page reads back");
      require(item.at("row_index").is_number_unsigned() &&
                  item.at("row_index").get<std::uint32_t>() == transaction.row_index,
              "row_index reads back");
    }
  }
}

// value holds the field with quoting undone; quoted records whether it was enclosed in quotes, so
// check_csv can compare that with what its content needs.
struct CsvField {
  std::string value;
  bool quoted = false;
};
using CsvRow = std::vector<CsvField>;

// A strict RFC 4180 reader for what the writer emits: records end with a line feed (never a
// carriage return), no line feed after the last record, a quote only to enclose a whole field.
std::vector<CsvRow> read_csv(std::string_view text) {
  // Starts with one empty row so the first field has somewhere to go; empty text reads as one row
  // holding one empty field.
  std::vector<CsvRow> rows(1);
  CsvField field;
  std::size_t pos = 0;
  const auto end_field = [&] {
    rows.back().push_back(std::move(field));
    field = CsvField{};
  };
  while (true) {
    // Inside quotes a doubled quote is one quote, any other character including commas and line
    // feeds is content, and the first lone quote closes the field.
    if (pos < text.size() && text[pos] == '"') {
      field.quoted = true;
      ++pos;
      while (true) {
        require(pos < text.size(), "CSV quoted field is closed");
        if (text[pos] == '"') {
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            field.value += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        field.value += text[pos++];
      }
    } else {
      while (pos < text.size() && text[pos] != ',' && text[pos] != '\n') {
        require(text[pos] != '"' && text[pos] != '\r', "CSV unquoted field holds no quote or CR");
        field.value += text[pos++];
      }
    }
    end_field();
    // The end of the text ends the last record, which is why a line feed before it is refused
    // below.
    if (pos == text.size()) {
      return rows;
    }
    require(text[pos] == ',' || text[pos] == '\n', "CSV field ends at a comma or line feed");
    if (text[pos] == '\n') {
      require(pos + 1 < text.size(), "CSV text ends without a line feed");
      rows.emplace_back();
    }
    ++pos;
  }
}

// A text field as CSV writes it: a single quote in front when a spreadsheet would take it for a
// formula.
std::string csv_text(const std::string& value) {
  // A value starting with =, +, -, @, a tab or a carriage return is expected with a single quote
  // in front, so "-5" becomes "'-5"; amounts and balances are expected without one.
  const bool formula =
      !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
  return formula ? "'" + value : value;
}

void check_csv(const Case& made, const std::string& text) {
  const std::vector<CsvRow> rows = read_csv(text);
  // The header row is checked like every other row, quoting included.
  std::vector<std::vector<std::string>> expected = {{"account_number", "account_type", "date",
                                                     "description", "amount", "balance", "type",
                                                     "page", "row_index"}};
  std::vector<const Date*> dates;
  std::size_t t_index = 0;
  for (const Account& account : made.document.accounts) {
    for (const Transaction& transaction : account.transactions) {
      const auto& balance = made.balance_texts[t_index];
      // The date slot is a placeholder: the date is checked with date_text_matches instead, since
      // its text depends on the year's form.
      expected.push_back({csv_text(account.account_number), csv_text(account.account_type), "",
                          csv_text(transaction.description), made.amount_texts[t_index],
                          balance ? *balance : "",
                          transaction.type == TransactionType::Debit ? "debit" : "credit",
                          std::to_string(transaction.page), std::to_string(transaction.row_index)});
      dates.push_back(&transaction.date);
      ++t_index;
    }
  }
  require(rows.size() == expected.size(), "one CSV row per transaction under the header");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    require(rows[r].size() == expected[r].size(), "nine CSV fields per row");
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      const CsvField& field = rows[r][f];
      // A field must be quoted exactly when its value holds a comma, quote, carriage return or
      // line feed, so both missing and unneeded quotes fail.
      const bool needs_quotes = field.value.find_first_of(",\"\r\n") != std::string::npos;
      require(field.quoted == needs_quotes, "CSV quotes exactly the fields that need them");
      if (r > 0 && f == 2) {
        require(date_text_matches(field.value, *dates[r - 1]), "CSV date reads back");
      } else {
        require(field.value == expected[r][f], "CSV field reads back");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Case made = make_case(input);

  std::optional<std::string> json;
  try {
    json = corvelle::output::render_json(made.document);
  } catch (const corvelle::Error&) {
    // A refusal is allowed only when some text is not UTF-8.
    require(!all_text_is_utf8(made.document), "JSON refuses only text that is not UTF-8");
  }
  if (json) {
    // Output must not come from a document holding text that is not UTF-8.
    require(all_text_is_utf8(made.document), "JSON written only from UTF-8 text");
    check_json(made, *json);
  }
  // The CSV writer is checked on every case, whatever its text.
  check_csv(made, corvelle::output::render_csv(made.document));
  return 0;
}
