/*
 * Drives build_transactions_with_year and finalize_transaction with rows of typed cells and checks
 * the transactions they give and what they log. rows_of turns compact cell lists into RawRows
 * numbered in order, expect_transactions compares each result field with an Expected written as
 * text, and log::Capture collects the builder's warnings, debug and trace lines under its log
 * target. Every build gets kToday as today, so yearless dates resolve the same on every run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/transaction/builder.hpp"
#include "locale_configs.hpp"

namespace corvelle::transaction::builder {
namespace {

using locale::ColumnType;
using parser::table::RawRow;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The log target the builder's messages are captured under; messages under other targets are not
// compared.
constexpr std::string_view kTarget = "corvelle::transaction::builder";
// Fixed today: a yearless 12/24 with no other year to go on is put before it, in 2023.
const Date kToday = *Date::from_ymd(2024, 6, 30);

using corvelle::testing::locale_config;

using Cell = std::pair<ColumnType, std::string>;
// Short aliases keep the case tables one row to a line.
constexpr ColumnType D = ColumnType::Date;
constexpr ColumnType Desc = ColumnType::Description;
constexpr ColumnType Amt = ColumnType::Amount;
constexpr ColumnType Dr = ColumnType::Debit;
constexpr ColumnType Cr = ColumnType::Credit;
constexpr ColumnType Bal = ColumnType::Balance;

// Rows numbered from 0 in the order given, all on page 0.
std::vector<RawRow> rows_of(const std::vector<std::vector<Cell>>& cell_lists) {
  std::vector<RawRow> rows;
  for (const auto& cells : cell_lists) {
    RawRow row;
    for (const auto& [type, text] : cells) {
      row.cells.emplace(type, text);
    }
    // Taken before the push, so each row's index is its position in the list.
    row.row_index = static_cast<std::uint32_t>(rows.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Every field is text so a case states the exact rendering, a debit of 5.00 being -5.00; balance
// is nullopt when the transaction has none.
struct Expected {
  std::string date;
  std::string description;
  std::string amount;
  std::optional<std::string> balance;
  TransactionType type;
  std::vector<std::uint32_t> row_indices;
};

// Defaults read en_US with statement year 2024 and no year boundary; a nullopt year makes the
// builder find one in the rows or place dates before kToday.
struct Case {
  std::string name;
  std::vector<std::vector<Cell>> rows;
  std::vector<Expected> expected;
  std::optional<std::int32_t> statement_year = 2024;
  std::string locale = "en_US";
  std::optional<normalizer::YearBoundary> boundary = std::nullopt;
};

void expect_transactions(const std::vector<Transaction>& transactions,
                         const std::vector<Expected>& expected) {
  // Stops on a count mismatch before indexing, so expected never needs as many entries as
  // transactions.
  ASSERT_EQ(transactions.size(), expected.size());
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    SCOPED_TRACE(i);
    const Transaction& t = transactions[i];
    const Expected& e = expected[i];
    EXPECT_EQ(t.date.to_string(), e.date);
    EXPECT_EQ(t.description, e.description);
    EXPECT_EQ(t.amount.to_string(), e.amount);
    // Both sides become optional text, so a missing balance and a present one compare directly.
    const auto balance = t.balance ? std::optional(t.balance->to_string()) : std::nullopt;
    EXPECT_EQ(balance, e.balance);
    EXPECT_EQ(t.type, e.type);
    EXPECT_EQ(t.row_indices, e.row_indices);
  }
}

// Aliases keep the expected rows short.
constexpr auto Debit = TransactionType::Debit;
constexpr auto Credit = TransactionType::Credit;

// A dated row begins a transaction; a dateless row begins one only when it brings an amount and
// the pending one already has its own, and then inherits the date. Other rows continue the pending
// one: their description joins after a space and they fill only an amount or balance still
// missing, so 9.00 and 99.00 never replace 1.00 and 10.00. A debit always comes out negative and a
// credit positive, and any zero is a Credit, Dr 0.00 giving -0.00.
const std::vector<Case> kCases = {
    {"a description-only row extends the description",
     {{{D, "01/15"}, {Desc, "COFFEE SHOP"}, {Amt, "4.50"}}, {{Desc, "LONDON"}}},
     {{"2024-01-15", "COFFEE SHOP LONDON", "4.50", {}, Credit, {0, 1}}}},
    {"an amount on the next row fills the pending amount",
     {{{D, "01/15"}, {Desc, "RENT"}}, {{Amt, "-950.00"}}},
     {{"2024-01-15", "RENT", "-950.00", {}, Debit, {0, 1}}}},
    {"a dateless row with an amount after a full one is new and inherits the date",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}}, {{Desc, "B"}, {Amt, "2.00"}}},
     {{"2024-01-15", "A", "1.00", {}, Credit, {0}}, {"2024-01-15", "B", "2.00", {}, Credit, {1}}}},
    {"a continuation's amount and balance never replace those already taken",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}, {Bal, "10.00"}},
      {{D, "Total"}, {Desc, "B"}, {Amt, "9.00"}, {Bal, "99.00"}}},
     {{"2024-01-15", "A B", "1.00", "10.00", Credit, {0, 1}}}},
    {"a continuation fills only what is missing",
     {{{D, "01/15"}, {Desc, "A"}, {Dr, "5.00"}}, {{D, "Total"}, {Amt, "x"}, {Bal, "7.5"}}},
     {{"2024-01-15", "A", "-5.00", "7.5", Debit, {0, 1}}}},
    {"a date without a digit continues the pending transaction",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}}, {{D, "Total"}, {Desc, "12.00"}}},
     {{"2024-01-15", "A 12.00", "1.00", {}, Credit, {0, 1}}}},
    {"a digit alone does not make a date; with nothing pending the row is ignored",
     {{{D, "Total 12"}, {Desc, "X"}, {Amt, "1.00"}},
      {{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}},
      {{D, "Total 12"}, {Desc, "B"}, {Amt, "2.00"}}},
     {{"2024-01-15", "A B", "1.00", {}, Credit, {1, 2}}}},
    {"a debit is money out and a credit money in, whatever their signs",
     {{{D, "01/15"}, {Desc, "A"}, {Dr, "25.00"}},
      {{D, "01/16"}, {Desc, "B"}, {Cr, "-25.00"}},
      {{D, "01/17"}, {Desc, "C"}, {Dr, "(3.10)"}}},
     {{"2024-01-15", "A", "-25.00", {}, Debit, {0}},
      {"2024-01-16", "B", "25.00", {}, Credit, {1}},
      {"2024-01-17", "C", "-3.10", {}, Debit, {2}}}},
    {"an unreadable amount falls back to the debit, an unreadable balance is left out",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "n/a"}, {Dr, "10.00"}, {Bal, "abc"}}},
     {{"2024-01-15", "A", "-10.00", {}, Debit, {0}}}},
    {"a zero amount is a credit, whatever its sign",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "-0.00"}},
      {{D, "01/16"}, {Desc, "B"}, {Dr, "0.00"}},
      {{D, "01/17"}, {Desc, "C"}, {Cr, "-0.0"}}},
     {{"2024-01-15", "A", "-0.00", {}, Credit, {0}},
      {"2024-01-16", "B", "-0.00", {}, Credit, {1}},
      {"2024-01-17", "C", "0.0", {}, Credit, {2}}}},
    {"no readable amount or date drops the transaction but keeps the last date",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "abc"}},
      {{D, "99/99"}, {Desc, "B"}, {Amt, "1.00"}},
      {{Desc, "C"}, {Amt, "2.00"}},
      {{Desc, "D"}, {Amt, "3.00"}}},
     {}},
    {"a dateless first row has an empty date and is dropped",
     {{{Desc, "A"}, {Amt, "1.00"}}, {{D, "01/15"}, {Desc, "B"}, {Amt, "2.00"}}},
     {{"2024-01-15", "B", "2.00", {}, Credit, {1}}}},
    {"icon glyphs become spaces and whitespace runs collapse",
     {{{D, "01/15"},
       {Desc,
        "\xEE\x80\x81"
        "CAFE\xEF\xA3\xBF"
        "BAR \xF3\xB0\x80\x81  "},
       {Amt, "1.00"}},
      {{Desc, "\xF4\x80\x80\x80"}}},
     {{"2024-01-15", "CAFE BAR", "1.00", {}, Credit, {0, 1}}}},
    {"a continuation with an empty description still adds a space before it",
     {{{D, "01/15"}, {Amt, "1.00"}}, {{Desc, "B"}}},
     {{"2024-01-15", "B", "1.00", {}, Credit, {0, 1}}}},
    {"the year comes from a two-digit year in the rows",
     {{{D, "01/15/24"}, {Desc, "A"}, {Amt, "1.00"}}, {{D, "03/02"}, {Desc, "B"}, {Amt, "2.00"}}},
     {{"2024-01-15", "A", "1.00", {}, Credit, {0}}, {"2024-03-02", "B", "2.00", {}, Credit, {1}}},
     std::nullopt},
    {"2000 is no year, so the third part of the date gives it",
     {{{D, "2000-01-15"}, {Desc, "A"}, {Amt, "1.00"}}, {{D, "03/02"}, {Desc, "B"}, {Amt, "2.00"}}},
     {{"2000-01-15", "A", "1.00", {}, Credit, {0}}, {"2015-03-02", "B", "2.00", {}, Credit, {1}}},
     std::nullopt},
    {"without any year the date is put before today",
     {{{D, "12/24"}, {Desc, "A"}, {Amt, "1.00"}}},
     {{"2023-12-24", "A", "1.00", {}, Credit, {0}}},
     std::nullopt},
    {"the statement year wins over years in the rows",
     {{{D, "01/15/2022"}, {Desc, "A"}, {Amt, "1.00"}}, {{D, "12/24"}, {Desc, "B"}, {Amt, "1.00"}}},
     {{"2022-01-15", "A", "1.00", {}, Credit, {0}}, {"2021-12-24", "B", "1.00", {}, Credit, {1}}},
     2021},
    {"legal footer lines and footnotes are dropped",
     {{{D, "15/01"}, {Desc, "VIREMENT"}, {Amt, "1,00"}},
      {{D, "16/01"}, {Desc, "Banque SA RCS Paris B 123"}, {Amt, "1,00"}},
      {{D, "17/01"}, {Desc, "(1) voir conditions"}, {Amt, "1,00"}},
      {{D, "18/01"}, {Desc, "siège   social"}, {Amt, "1,00"}},
      {{D, "19/01"}, {Desc, "R C S PARIS"}, {Amt, "1,00"}},
      {{D, "20/01"}, {Desc, "RCS LYON"}, {Amt, "2,00"}}},
     {{"2024-01-15", "VIREMENT", "1.00", {}, Credit, {0}},
      {"2024-01-20", "RCS LYON", "2.00", {}, Credit, {5}}},
     2024,
     "fr_FR"},
    {"a dated running total neither becomes a transaction nor takes the next row's amount",
     {{{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}},
      {{D, "01/16"}, {Desc, "SUBTOTAL"}, {Amt, "1.00"}},
      {{Desc, "B"}, {Amt, "2.00"}},
      {{D, "01/17"}, {Desc, "Balance brought forward"}, {Amt, "3.00"}, {Bal, "3.00"}},
      {{D, "01/18"}, {Desc, "BALANCE CARRIED FORWARD"}},
      {{Amt, "4.00"}},
      {{D, "01/19"}, {Desc, "C"}, {Amt, "5.00"}}},
     {{"2024-01-15", "A", "1.00", {}, Credit, {0}},
      {"2024-01-16", "B", "2.00", {}, Credit, {2}},
      {"2024-01-18", "", "4.00", {}, Credit, {5}},
      {"2024-01-19", "C", "5.00", {}, Credit, {6}}}},
    {"a period across New Year puts each yearless month on its side",
     {{{D, "12/18"}, {Desc, "A"}, {Amt, "1.00"}},
      {{D, "12/31"}, {Desc, "B"}, {Amt, "2.00"}},
      {{Desc, "C"}, {Amt, "3.00"}},
      {{D, "01/02"}, {Desc, "D"}, {Amt, "4.00"}},
      {{D, "01/17/2024"}, {Desc, "E"}, {Amt, "5.00"}}},
     {{"2023-12-18", "A", "1.00", {}, Credit, {0}},
      {"2023-12-31", "B", "2.00", {}, Credit, {1}},
      {"2023-12-31", "C", "3.00", {}, Credit, {2}},
      {"2024-01-02", "D", "4.00", {}, Credit, {3}},
      {"2024-01-17", "E", "5.00", {}, Credit, {4}}},
     2023,
     "en_US",
     normalizer::YearBoundary{2023, 12}},
    {"a row posted late takes the year nearest the period 12/18/2023 - 01/17/2024",
     {{{D, "12/18"}, {Desc, "A"}, {Amt, "1.00"}},
      {{D, "11/30"}, {Desc, "LATE"}, {Amt, "2.00"}},
      {{D, "01/17"}, {Desc, "B"}, {Amt, "3.00"}}},
     {{"2023-12-18", "A", "1.00", {}, Credit, {0}},
      {"2023-11-30", "LATE", "2.00", {}, Credit, {1}},
      {"2024-01-17", "B", "3.00", {}, Credit, {2}}},
     2023,
     "en_US",
     normalizer::YearBoundary{2023, 12, 18, 1, 17}},
};

// A two-digit year in the rows, 24 in 01/15/24, serves the yearless 03/02; with none at all 12/24
// lands before kToday in 2023. A statement year of 2021 wins for 12/24, though 01/15/2022 keeps
// its own. A YearBoundary of 2023 and 12 puts December in 2023 and January in 2024, and one for
// 12/18 to 01/17 puts a late 11/30 in 2023, the year nearest the period.
TEST(TransactionBuilder, BuildsTransactionsFromRows) {
  // A date cell without a digit, like Total, makes its row a continuation, as does Total 12 once
  // something is pending; with nothing pending a row dated Total 12 is ignored. An unreadable
  // amount falls back to the debit column, and an unreadable balance is left out.
  for (const Case& c : kCases) {
    // A transaction with no readable amount, or with a date like 99/99, is dropped, and the
    // dateless rows after it that inherit 99/99 go with it; a dateless first row gets an empty
    // date and is dropped too.
    SCOPED_TRACE(c.name);
    // Subtotals and brought or carried forward lines make no transaction yet still pass on their
    // date: dateless B takes 01/16, and the lone 4.00 after the 01/18 total becomes its own
    // transaction with an empty description.
    const auto rows = rows_of(c.rows);
    // Under fr_FR the case's footer and footnote lines are dropped while RCS LYON is kept, and
    // 1,00 comes out as 1.00; icon glyphs turn to spaces and runs of whitespace collapse and are
    // trimmed.
    const auto transactions = build_transactions_with_year(rows, locale_config(c.locale),
                                                           c.statement_year, kToday, c.boundary);
    expect_transactions(transactions, c.expected);
  }
}

// Layouts that print an entry's amount beside its last line, the date beside the first line of
// a day's first entry, against layouts that print descriptions under a dated amount line. The
// rows must show the first kind before its lines after an amount line begin the next entry.
TEST(TransactionBuilder, EntriesEndAtTheirAmountLineWhereTheRowsShowIt) {
  // Rows plus text lines found above some of them, for statements whose entries wrap across lines.
  struct AmountLastCase {
    std::string name;
    std::vector<std::vector<Cell>> rows;
    // Keyed by the row's position in rows; copied into that RawRow before building.
    std::map<std::size_t, std::vector<std::string>> lines_above;  // by row
    std::vector<Expected> expected;
  };
  // After an amount line closes an entry, the next lines of that day begin another, so VIS SHOP
  // TWO CITY takes rows 2 and 3 rather than joining TOWN. Where a dated line carries its own
  // amount, as 02/07 Faster payment does, the dateless lines below join it instead. Forward lines
  // between an entry's first line and its amount line end nothing, so VIS TWO CITY takes rows 2
  // and 5.
  const std::vector<AmountLastCase> cases = {
      {"the lines after an amount line begin the next entry of the day",
       {{{D, "13/05"}, {Desc, "VIS SHOP ONE"}},
        {{Desc, "TOWN"}, {Dr, "6.44"}},
        {{Desc, "VIS SHOP TWO"}},
        {{Desc, "CITY"}, {Dr, "10.30"}},
        {{Desc, "DD GAS CO"}, {Dr, "20.00"}},
        {{Desc, ")))"}},
        {{Desc, "CAFE"}},
        {{Desc, "HARBOUR"}, {Dr, "3.00"}, {Bal, "100.00"}},
        {{D, "14/05"}, {Desc, "CR PAY"}},
        {{Desc, "EMPLOYER"}, {Cr, "100.00"}}},
       {},
       {{"2024-05-13", "VIS SHOP ONE TOWN", "-6.44", {}, Debit, {0, 1}},
        {"2024-05-13", "VIS SHOP TWO CITY", "-10.30", {}, Debit, {2, 3}},
        {"2024-05-13", "DD GAS CO", "-20.00", {}, Debit, {4}},
        {"2024-05-13", "))) CAFE HARBOUR", "-3.00", "100.00", Debit, {5, 6, 7}},
        {"2024-05-14", "CR PAY EMPLOYER", "100.00", {}, Credit, {8, 9}}}},
      {"the lines passed over below a brought-forward line lead the page's first row",
       {{{D, "13/05"}, {Desc, "VIS ONE"}},
        {{Desc, "TOWN"}, {Dr, "1.00"}},
        {{D, "14/05"}, {Desc, "SO RENT"}},
        {{Desc, "LANDLORD"}, {Dr, "2.00"}},
        {{Desc, "HARBOUR"}, {Dr, "3.00"}}},
       {{4, {")))", "CAFE"}}},
       {{"2024-05-13", "VIS ONE TOWN", "-1.00", {}, Debit, {0, 1}},
        {"2024-05-14", "SO RENT LANDLORD", "-2.00", {}, Debit, {2, 3}},
        {"2024-05-14", "))) CAFE HARBOUR", "-3.00", {}, Debit, {4}}}},
      {"an entry cut by a page break keeps its lines from both pages",
       {{{D, "13/05"}, {Desc, "VIS ONE"}},
        {{Desc, "TOWN"}, {Dr, "1.00"}},
        {{D, "14/05"}, {Desc, "SO RENT"}},
        {{Desc, "LANDLORD"}, {Dr, "2.00"}},
        {{Desc, "VIS BOOKS"}},
        {{Desc, "ST IVES"}, {Dr, "3.00"}}},
       {{5, {"STORE"}}},
       {{"2024-05-13", "VIS ONE TOWN", "-1.00", {}, Debit, {0, 1}},
        {"2024-05-14", "SO RENT LANDLORD", "-2.00", {}, Debit, {2, 3}},
        {"2024-05-14", "VIS BOOKS STORE ST IVES", "-3.00", {}, Debit, {4, 5}}}},
      {"after a dated running total the next line begins an entry",
       {{{D, "13/05"}, {Desc, "VIS ONE"}},
        {{Desc, "TOWN"}, {Dr, "1.00"}},
        {{D, "14/05"}, {Desc, "SO RENT"}},
        {{Desc, "LANDLORD"}, {Dr, "2.00"}},
        {{D, "14/05"}, {Desc, "BALANCE CARRIED FORWARD"}, {Bal, "10.00"}},
        {{Desc, ")))"}},
        {{Desc, "HARBOUR"}, {Dr, "3.00"}}},
       {},
       {{"2024-05-13", "VIS ONE TOWN", "-1.00", {}, Debit, {0, 1}},
        {"2024-05-14", "SO RENT LANDLORD", "-2.00", {}, Debit, {2, 3}},
        {"2024-05-14", "))) HARBOUR", "-3.00", {}, Debit, {5, 6}}}},
      {"descriptions under a dated amount line stay with it",
       {{{D, "02/07"}, {Desc, "Faster payment"}, {Dr, "634.66"}, {Bal, "41,945.34"}},
        {{Desc, "FPS 6482828"}},
        {{Desc, "TO: MOBILE"}},
        {{D, "03/07"}, {Desc, "Received"}, {Cr, "491.26"}},
        {{Desc, "FPS 1465378"}},
        {{Desc, "Paid"}, {Dr, "1.00"}}},
       {{5, {"NOTE"}}},
       {{"2024-07-02",
         "Faster payment FPS 6482828 TO: MOBILE",
         "-634.66",
         "41945.34",
         Debit,
         {0, 1, 2}},
        {"2024-07-03", "Received FPS 1465378", "491.26", {}, Credit, {3, 4}},
        {"2024-07-03", "Paid", "-1.00", {}, Debit, {5}}}},
      {"a description under an amount before the next date stays with its entry alone",
       {{{D, "13/05"}, {Desc, "VIS ONE"}},
        {{Desc, "TOWN"}, {Dr, "1.00"}},
        {{Desc, "REF 1"}},
        {{D, "14/05"}, {Desc, "SO RENT"}},
        {{Desc, "LANDLORD"}, {Dr, "2.00"}},
        {{Desc, "VIS TWO"}},
        {{Desc, "CITY"}, {Dr, "3.00"}}},
       {},
       {{"2024-05-13", "VIS ONE TOWN REF 1", "-1.00", {}, Debit, {0, 1, 2}},
        {"2024-05-14", "SO RENT LANDLORD", "-2.00", {}, Debit, {3, 4}},
        {"2024-05-14", "VIS TWO CITY", "-3.00", {}, Debit, {5, 6}}}},
      {"a reference under the last entry leaves every wrapped entry its lines",
       {{{D, "13/05"}, {Desc, "VIS ONE"}},
        {{Desc, "TOWN"}, {Dr, "1.00"}},
        {{Desc, "VIS TWO"}},
        {{Desc, "CITY"}, {Dr, "2.00"}},
        {{Desc, "DD GAS CO"}, {Dr, "3.00"}},
        {{Desc, "VIS THREE"}},
        {{Desc, "PORT"}, {Dr, "4.00"}},
        {{D, "14/05"}, {Desc, "SO RENT"}},
        {{Desc, "LANDLORD"}, {Dr, "5.00"}},
        {{Desc, "DD WATER"}, {Dr, "6.00"}},
        {{Desc, "REF 9"}},
        {{D, "14/05"}, {Desc, "BALANCE CARRIED FORWARD"}, {Bal, "10.00"}}},
       {},
       {{"2024-05-13", "VIS ONE TOWN", "-1.00", {}, Debit, {0, 1}},
        {"2024-05-13", "VIS TWO CITY", "-2.00", {}, Debit, {2, 3}},
        {"2024-05-13", "DD GAS CO", "-3.00", {}, Debit, {4}},
        {"2024-05-13", "VIS THREE PORT", "-4.00", {}, Debit, {5, 6}},
        {"2024-05-14", "SO RENT LANDLORD", "-5.00", {}, Debit, {7, 8}},
        {"2024-05-14", "DD WATER REF 9", "-6.00", {}, Debit, {9, 10}}}},
      {"below a running total an entry holding its amount takes no line that reaches one",
       {{{D, "13/05"}, {Desc, "SO RENT"}, {Dr, "1.00"}},
        {{Desc, "LANDLORD"}},
        {{D, "13/05"}, {Desc, "BALANCE CARRIED FORWARD"}, {Bal, "9.00"}},
        {{D, "13/05"}, {Desc, "BALANCE BROUGHT FORWARD"}, {Bal, "9.00"}},
        {{Desc, "VIS PARKING"}},
        {{Desc, "HALE"}, {Dr, "2.00"}},
        {{Desc, "CR PAY"}, {Cr, "50.00"}},
        {{D, "14/05"}, {Desc, "BALANCE BROUGHT FORWARD"}, {Bal, "57.00"}},
        {{Desc, "EMPLOYER"}},
        {{D, "15/05"}, {Desc, "TFR SAVINGS"}},
        {{D, "15/05"}, {Desc, "BALANCE BROUGHT FORWARD"}, {Bal, "57.00"}},
        {{Desc, "POT"}, {Dr, "4.00"}}},
       {},
       {{"2024-05-13", "SO RENT LANDLORD", "-1.00", {}, Debit, {0, 1}},
        {"2024-05-13", "VIS PARKING HALE", "-2.00", {}, Debit, {4, 5}},
        {"2024-05-13", "CR PAY EMPLOYER", "50.00", {}, Credit, {6, 8}},
        {"2024-05-15", "TFR SAVINGS POT", "-4.00", {}, Debit, {9, 11}}}},
      {"below a running total a line above an amount line with details under it stays above",
       {{{D, "13/05"}, {Desc, "VIS CINEMA"}, {Dr, "9.80"}},
        {{D, "13/05"}, {Desc, "BALANCE CARRIED FORWARD"}, {Bal, "10.00"}},
        {{D, "13/05"}, {Desc, "BALANCE BROUGHT FORWARD"}, {Bal, "10.00"}},
        {{Desc, "HALE"}},
        {{Desc, "TFR SAVINGS"}, {Dr, "200.00"}},
        {{Desc, "POT"}},
        {{D, "14/05"}, {Desc, "CR PAY"}, {Cr, "50.00"}}},
       {},
       {{"2024-05-13", "VIS CINEMA HALE", "-9.80", {}, Debit, {0, 3}},
        {"2024-05-13", "TFR SAVINGS POT", "-200.00", {}, Debit, {4, 5}},
        {"2024-05-14", "CR PAY", "50.00", {}, Credit, {6}}}},
      {"one dated line taking its amount from below is not enough",
       {{{D, "13/05"}, {Desc, "RENT"}},
        {{Amt, "-950.00"}},
        {{Desc, "VIS TWO"}},
        {{Desc, "CITY"}, {Amt, "-3.00"}}},
       {},
       {{"2024-05-13", "RENT VIS TWO", "-950.00", {}, Debit, {0, 1, 2}},
        {"2024-05-13", "CITY", "-3.00", {}, Debit, {3}}}},
      {"dated forward lines between an entry's first line and its amount line end no entry",
       {{{D, "13/05"}, {Desc, "VIS ONE"}},
        {{Desc, "TOWN"}, {Dr, "1.00"}},
        {{Desc, "VIS TWO"}},
        {{D, "13/05"}, {Desc, "BALANCE CARRIED FORWARD"}, {Bal, "9.00"}},
        {{D, "13/05"}, {Desc, "BALANCE BROUGHT FORWARD"}, {Bal, "9.00"}},
        {{Desc, "CITY"}, {Dr, "2.00"}},
        {{D, "14/05"}, {Desc, "SO RENT"}},
        {{D, "14/05"}, {Desc, "BALANCE BROUGHT FORWARD"}, {Bal, "7.00"}},
        {{Desc, "LANDLORD"}, {Dr, "3.00"}},
        {{D, "15/05"}, {Desc, "TFR SAVINGS"}},
        {{Desc, "POT"}, {Dr, "4.00"}}},
       {},
       {{"2024-05-13", "VIS ONE TOWN", "-1.00", {}, Debit, {0, 1}},
        {"2024-05-13", "VIS TWO CITY", "-2.00", {}, Debit, {2, 5}},
        {"2024-05-14", "SO RENT LANDLORD", "-3.00", {}, Debit, {6, 8}},
        {"2024-05-15", "TFR SAVINGS POT", "-4.00", {}, Debit, {9, 10}}}},
      {"a line under the last amount line stays with its entry",
       {{{D, "03/01"}, {Desc, "CAFE LYON"}},
        {{Desc, "EUR 9.00 @ 1.1"}, {Amt, "8.18"}},
        {{D, "04/01"}, {Desc, "GARAGE"}, {Amt, "40.00"}},
        {{D, "06/01"}, {Desc, "INN BRUGES"}},
        {{Desc, "EUR 50.00 @ 1.1"}, {Amt, "45.45"}},
        {{D, "12/01"}, {Desc, "FUEL"}, {Amt, "30.00"}},
        {{Desc, "PUMP 4 REF 99"}},
        {{D, "12/01"}, {Desc, "BALANCE CARRIED FORWARD"}, {Bal, "123.63"}}},
       {},
       {{"2024-01-03", "CAFE LYON EUR 9.00 @ 1.1", "8.18", {}, Credit, {0, 1}},
        {"2024-01-04", "GARAGE", "40.00", {}, Credit, {2}},
        {"2024-01-06", "INN BRUGES EUR 50.00 @ 1.1", "45.45", {}, Credit, {3, 4}},
        {"2024-01-12", "FUEL PUMP 4 REF 99", "30.00", {}, Credit, {5, 6}}}},
      {"references under amount lines stay with their entries where wrapped entries are dated",
       {{{D, "01/05"}, {Desc, "BGC EMPLOYER"}},
        {{Desc, "SALARY"}, {Cr, "900.00"}},
        {{Desc, "FPS TO M"}, {Dr, "35.00"}},
        {{Desc, "REF TOOLS"}},
        {{Desc, "CARD DELI"}, {Dr, "8.40"}},
        {{D, "02/05"}, {Desc, "DD WATER"}},
        {{Desc, "CUSTOMER 5"}, {Dr, "29.10"}},
        {{Desc, "FPS FROM K"}, {Cr, "45.00"}},
        {{Desc, "REF TICKETS"}}},
       {},
       {{"2024-05-01", "BGC EMPLOYER SALARY", "900.00", {}, Credit, {0, 1}},
        {"2024-05-01", "FPS TO M REF TOOLS", "-35.00", {}, Debit, {2, 3}},
        {"2024-05-01", "CARD DELI", "-8.40", {}, Debit, {4}},
        {"2024-05-02", "DD WATER CUSTOMER 5", "-29.10", {}, Debit, {5, 6}},
        {"2024-05-02", "FPS FROM K REF TICKETS", "45.00", {}, Credit, {7, 8}}}},
      {"a date printed alone above its day's entries is no sign",
       {{{D, "13/05"}},
        {{Desc, "TEA"}, {Amt, "-3.00"}},
        {{Desc, "REF 1"}},
        {{Desc, "BUS"}, {Amt, "-2.00"}},
        {{D, "14/05"}},
        {{Desc, "BOOK"}, {Amt, "-5.00"}},
        {{Desc, "REF 2"}},
        {{Desc, "PEN"}, {Amt, "-1.00"}}},
       {},
       {{"2024-05-13", "TEA REF 1", "-3.00", {}, Debit, {0, 1, 2}},
        {"2024-05-13", "BUS", "-2.00", {}, Debit, {3}},
        {"2024-05-14", "BOOK REF 2", "-5.00", {}, Debit, {4, 5, 6}},
        {"2024-05-14", "PEN", "-1.00", {}, Debit, {7}}}},
  };
  // In the RENT case one dated line whose amount sits on the next row is not enough to read the
  // rows as amount-last, so VIS TWO joins RENT and CITY stands alone.
  for (const auto& c : cases) {
    // A date alone on its row, as 13/05 above TEA, is no sign of that layout either: REF 1 stays
    // with TEA, whose rows are 0, 1 and 2.
    SCOPED_TRACE(c.name);
    auto rows = rows_of(c.rows);
    for (const auto& [index, lines] : c.lines_above) {
      // In the amount-last cases these lines enter the description just before the row's own text,
      // as STORE between VIS BOOKS and ST IVES, and add no row index.
      rows.at(index).lines_above = lines;
    }
    // Every case reads en_GB dates, day first, so 13/05 is 13 May 2024.
    const auto transactions =
        build_transactions_with_year(rows, locale_config("en_GB"), 2024, kToday);
    expect_transactions(transactions, c.expected);
  }
}

// A transaction whose date is no date of its year, or no date in the statement's formats, is
// dropped, and said so, each kind in its own words; one dropped for having no date or no amount
// at all, or as noise, is not.
TEST(TransactionBuilder, ATransactionDroppedForItsDateIsNamedInAWarning) {
  // kept counts the transactions that survive; warnings lists the exact Warn lines expected, in
  // order.
  struct WarningCase {
    std::string name;
    std::vector<std::vector<Cell>> rows;
    std::string locale;
    std::int32_t year;
    std::vector<std::string> warnings;
    std::size_t kept = 0;
  };
  // A date that matches the locale's formats but names no day of its year, as 02-29 in 2022 or
  // 31/02, is not a valid date; one the formats cannot read, as month 13 under en_US or okt under
  // de_DE, is not a date in the formats of the locale. Each warning carries the amount as read, Dr
  // 5.00 showing as -5.00 and -3,00 as -3.00. Rows with no date, with no readable amount, or that
  // are noise are dropped without a warning.
  const std::vector<WarningCase> cases = {
      {"29 February of a year that has none",
       {{{D, "02-29"}, {Desc, "A"}, {Amt, "12.00"}}},
       "en_US",
       2022,
       {"Row 1 on page 3 left out: date '02-29' is not a valid date (amount 12.00)"}},
      {"31 February",
       {{{D, "03/02"}, {Desc, "A"}, {Dr, "1.00"}}, {{D, "31/02"}, {Desc, "B"}, {Dr, "5.00"}}},
       "en_GB",
       2024,
       {"Row 2 on page 3 left out: date '31/02' is not a valid date (amount -5.00)"},
       1},
      {"a day past the month's end, and the rows that take the date from it",
       {{{D, "02/31"}, {Desc, "A"}, {Amt, "-1.50"}},
        {{Desc, "B"}, {Amt, "2.00"}},
        {{D, "03/01"}, {Desc, "C"}, {Amt, "3.00"}}},
       "en_US",
       2024,
       {"Row 1 on page 3 left out: date '02/31' is not a valid date (amount -1.50)",
        "Row 2 on page 3 left out: date '02/31' is not a valid date (amount 2.00)"},
       1},
      {"no month 13",
       {{{D, "13/45"}, {Desc, "A"}, {Cr, "7.00"}}},
       "en_US",
       2024,
       {"Row 1 on page 3 left out: date '13/45' is not a date in the formats of en_US (amount "
        "7.00)"}},
      {"a day first in a statement read month first",
       {{{D, "12/07"}, {Desc, "A"}, {Amt, "1.00"}}, {{D, "13/07"}, {Desc, "B"}, {Amt, "2.00"}}},
       "en_US",
       2024,
       {"Row 2 on page 3 left out: date '13/07' is not a date in the formats of en_US (amount "
        "2.00)"},
       1},
      {"a month name the locale does not read",
       {{{D, "2 okt 02.10"}, {Desc, "A"}, {Amt, "-3,00"}}},
       "de_DE",
       2024,
       {"Row 1 on page 3 left out: date '2 okt 02.10' is not a date in the formats of de_DE "
        "(amount -3.00)"}},
      {"a day past every month's end",
       {{{D, "32.01.2024"}, {Desc, "A"}, {Amt, "-31,47"}}},
       "de_DE",
       2024,
       {"Row 1 on page 3 left out: date '32.01.2024' is not a date in the formats of de_DE "
        "(amount -31.47)"}},
      {"a word where the month's name goes, not taken into the entry above",
       {{{D, "11 Jan 2024"}, {Desc, "A"}, {Dr, "1.00"}},
        {{D, "12 Foo 2024"}, {Desc, "B"}, {Dr, "15.99"}}},
       "en_GB",
       2024,
       {"Row 2 on page 3 left out: date '12 Foo 2024' is not a date in the formats of en_GB "
        "(amount -15.99)"},
       1},
      {"no date at all", {{{Desc, "A"}, {Amt, "1.00"}}}, "en_US", 2024, {}},
      {"no amount to go with the date",
       {{{D, "13/45"}, {Desc, "A"}, {Amt, "n/a"}}},
       "en_US",
       2024,
       {}},
      {"noise", {{{D, "31/02"}, {Desc, "(1) voir conditions"}, {Amt, "1,00"}}}, "fr_FR", 2024, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = rows_of(c.rows);
    for (RawRow& row : rows) {
      // Pages and rows are stored from 0, so page 2 shows as page 3 and row 0 as Row 1 in the
      // warnings.
      row.page = 2;
    }
    log::Capture capture;
    // The capture starts after the rows are built, so it holds only this build's messages.
    EXPECT_THAT(build_transactions_with_year(rows, locale_config(c.locale), c.year, kToday),
                ::testing::SizeIs(c.kept));
    EXPECT_EQ(capture.messages(log::Level::Warn, kTarget), c.warnings);
  }
}

TEST(TransactionBuilder, DateShapesDecideWhetherARowStartsATransaction) {
  const struct {
    std::string date;
    // Whether row 1, dated with this text, begins its own transaction; a lone number beside a
    // word, as in Total 12 or Foo 2024, does not, while two numbers, or a number with a month
    // name, do.
    bool starts_new;
  } kDates[] = {
      {"15 Jan", true},
      {"15 January", true},
      {"01/15/2024", true},
      {"2024-01-15", true},
      {"15.01.2024", true},
      {"Total 12", false},
      {"Total", false},
      {"3 maybe 12", true},
      {"January", false},
      // The shape of one of the locale's dates, though no date: left out with a warning.
      {"12 Foo 2024", true},
      {"Foo 2024", false},
  };
  for (const auto& [date, starts_new] : kDates) {
    SCOPED_TRACE(date);
    const auto rows = rows_of(
        {{{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}}, {{D, date}, {Desc, "B"}, {Amt, "2.00"}}});
    const auto transactions =
        build_transactions_with_year(rows, locale_config("en_US"), 2024, kToday);
    ASSERT_FALSE(transactions.empty());
    // A row that starts nothing joins row 0, so the first transaction holds rows 0 and 1.
    const std::vector<std::uint32_t> first_rows =
        starts_new ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{0, 1};
    EXPECT_EQ(transactions[0].row_indices, first_rows);
  }
}

TEST(TransactionBuilder, RequiredColumnsOtherThanTheDate) {
  parser::ParserConfig needs_balance = locale_config("en_US");
  needs_balance.required_columns = {ColumnType::Balance};
  const auto rows = rows_of({{{Desc, "A"}, {Amt, "1.00"}, {Bal, "5.00"}},
                             {{D, "01/15"}, {Desc, "B"}, {Amt, "2.00"}},
                             {{D, "01/16"}, {Desc, "C"}, {Amt, "3.00"}, {Bal, " "}}});
  // The third row's balance is only a space, and it yields no transaction either.
  const auto transactions = build_transactions_with_year(rows, needs_balance, 2024, kToday);
  // The first row is complete without a date, so its transaction has none and is dropped; the
  // second, lacking a balance, is a continuation of it.
  EXPECT_THAT(transactions, IsEmpty());
}

TEST(TransactionBuilder, PagesAndRowsCountFromOne) {
  auto rows = rows_of({{{D, "01/15"}, {Desc, "A"}, {Amt, "1.00"}}});
  // page and row_index are stored from 0; the transaction reports them from 1, so page 2 and row 6
  // become page 3 and row 7.
  rows[0].page = 0;
  rows[0].row_index = 0;
  auto later = rows_of({{{D, "01/16"}, {Desc, "B"}, {Amt, "1.00"}}});
  later[0].page = 2;
  later[0].row_index = 6;
  rows.push_back(later[0]);
  const auto transactions =
      build_transactions_with_year(rows, locale_config("en_US"), 2024, kToday);
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_EQ(transactions[0].page, 1u);
  EXPECT_EQ(transactions[0].row_index, 1u);
  EXPECT_EQ(transactions[1].page, 3u);
  EXPECT_EQ(transactions[1].row_index, 7u);
  // row_indices keep the stored values as given, 6 here, not counted from 1.
  EXPECT_THAT(transactions[1].row_indices, ElementsAre(6u));
}

TEST(TransactionBuilder, NoRowsGiveNothingAndLogNothing) {
  log::Capture capture;
  // Called without today, and with no rows nothing is logged at any level.
  EXPECT_THAT(build_transactions_with_year({}, locale_config("en_US"), std::nullopt), IsEmpty());
  EXPECT_THAT(capture.records(), IsEmpty());
}

// The debug lines name where the year came from, the year hint in Some and None form and the
// counts; three rows give two transactions, as C carries no amount and continues B.
TEST(TransactionBuilder, LogsTheYearHintRowsAndResult) {
  const struct {
    std::string first_date;
    std::optional<std::int32_t> statement_year;
    std::vector<std::string> debug_lines;
  } kCasesOfYear[] = {
      {"01/15/24",
       std::nullopt,
       {"Found 2-digit year in row date: 24 -> 2024",
        "Using year_hint: Some(2024) (statement_year: None)", "Built 2 transactions from 3 rows"}},
      {"15 Jan 2023",
       std::nullopt,
       {"Found 4-digit year in row date: 2023",
        "Using year_hint: Some(2023) (statement_year: None)", "Built 2 transactions from 3 rows"}},
      {"01/15/+5",
       std::nullopt,
       {"Found 2-digit year in row date: 5 -> 2005",
        "Using year_hint: Some(2005) (statement_year: None)", "Built 2 transactions from 3 rows"}},
      {"01/15",
       std::nullopt,
       {"Using year_hint: None (statement_year: None)", "Built 2 transactions from 3 rows"}},
      {"01/15/24",
       2019,
       {"Using year_hint: Some(2019) (statement_year: Some(2019))",
        "Built 2 transactions from 3 rows"}},
  };
  for (const auto& c : kCasesOfYear) {
    SCOPED_TRACE(c.first_date);
    // The quotes in A "x" come out escaped in the trace, and row 1, dateless with an amount, is
    // logged as new and then as inheriting the first date.
    const auto rows = rows_of({{{D, c.first_date}, {Desc, "A \"x\""}, {Amt, "1.00"}},
                               {{Desc, "B"}, {Amt, "2.00"}},
                               {{Desc, "C"}}});
    log::Capture capture;
    build_transactions_with_year(rows, locale_config("en_US"), c.statement_year, kToday);
    EXPECT_EQ(capture.messages(log::Level::Debug, kTarget), c.debug_lines);
    EXPECT_THAT(
        capture.messages(log::Level::Trace, kTarget),
        ElementsAre("Row 0: is_new=true, post_date=Some(\"" + c.first_date +
                        "\"), trans_date=None, desc=Some(\"A \\\"x\\\"\"), amount=Some(\"1.00\"), "
                        "debit=None, credit=None, balance=None",
                    "Row 1: is_new=true, post_date=None, trans_date=None, desc=Some(\"B\"), "
                    "amount=Some(\"2.00\"), debit=None, credit=None, balance=None",
                    "Row 1: inherited date '" + c.first_date + "'",
                    "Row 2: is_new=false, post_date=None, trans_date=None, desc=Some(\"C\"), "
                    "amount=None, debit=None, credit=None, balance=None"));
  }
}

// With a PostDate column present the trace shows it as post_date, and the plain Date cell 01/13
// appears nowhere.
TEST(TransactionBuilder, RowTraceNamesPostAndTransactionDates) {
  const auto rows = rows_of({{{ColumnType::TransactionDate, "01/14"},
                              {ColumnType::PostDate, "01/15"},
                              {D, "01/13"},
                              {Desc, "A"},
                              {Dr, "1.00"},
                              {Cr, "2.00"},
                              {Bal, "3.00"}}});
  log::Capture capture;
  build_transactions_with_year(rows, locale_config("en_US"), 2024, kToday);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Row 0: is_new=true, post_date=Some(\"01/15\"), "
                          "trans_date=Some(\"01/14\"), desc=Some(\"A\"), amount=None, "
                          "debit=Some(\"1.00\"), credit=Some(\"2.00\"), balance=Some(\"3.00\")"));
}

TEST(TransactionBuilder, FooterNoiseIsLogged) {
  // Only the description decides: the same pending transaction is noise under fr_FR and kept under
  // en_US.
  PendingTransaction pending{.date = "15/01/2024",
                             .description = " (1) Offre ",
                             .amount = "1,00",
                             .debit = std::nullopt,
                             .credit = std::nullopt,
                             .balance = std::nullopt,
                             .row_indices = {0},
                             .page = 0,
                             .row_index = 0};
  log::Capture capture;
  EXPECT_EQ(finalize_transaction(pending, locale_config("fr_FR"), 2024, kToday), std::nullopt);
  // The trace quotes the description untrimmed, leading and trailing spaces included.
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Skipping footer noise transaction: \" (1) Offre \""));
  EXPECT_TRUE(finalize_transaction(pending, locale_config("en_US"), 2024, kToday).has_value());
}

}  // namespace
}  // namespace corvelle::transaction::builder
