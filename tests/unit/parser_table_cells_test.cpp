/*
 * Table-driven tests of the cell-shape predicates used to sort table text into amounts and dates.
 * The cases pin down shape only, not meaning: "2024-01-15" and "12 Market St" pass as amounts, and
 * "12 Market St" also passes as a date. Shared cases run through expect_all. has_date_shape is
 * checked against a fixed list of patterns, and validate_date_three_parts against parsed numbers
 * paired with their texts.
 */
#include <gtest/gtest.h>

#include "corvelle/parser/table_cells.hpp"

namespace corvelle::parser::table {
namespace {

struct Case {
  const char* text;
  bool expected;
};

// Takes a plain function pointer, so any predicate passed must be a single non-overloaded function
// taking string_view; each case is traced by its text.
void expect_all(bool (*predicate)(std::string_view), const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(predicate(c.text), c.expected);
  }
}

// Acceptance is broad. Bare years, "1.2.3", leading or trailing spaces, a Unicode minus and a
// trailing '*' after a currency sign all pass.
TEST(LooksLikeAmount, AcceptsGroupedSignedAndDecoratedAmounts) {
  expect_all(
      looks_like_amount,
      {{"1,234", true},      {"1,234.56", true},     {"1.234,56", true},     {"1.234.567,89", true},
       {"(1,234.56)", true}, {"-12.50", true},       {"12.50-", true},       {"12.50 CR", true},
       {"12.00 USD", true},  {"$1,234.56", true},    {"€ 5,00", true},       {"1 234,56", true},
       {"0.00", true},       {"1.", true},           {",5", true},           {"1,2345", true},
       {"12345678", true},   {"123456789,12", true}, {"2024", true},         {"  −45.00 ", true},
       {"£12.00*", true},    {"2024-01-15", true},   {"12 Market St", true}, {"1.2.3", true}});
}

// The twelve-digit case is the one accepted text here: it marks the length limit, since thirteen
// digits fail. A tab between digits fails, unlike the plain space accepted in "1 234,56".
TEST(LooksLikeAmount, RejectsTextsOutsideTheAmountShape) {
  expect_all(looks_like_amount,
             {{"1.234", false},          // three places after the only dot
              {"1\u00a0234,56", false},  // a no-break space stays between the digits
              {"123456789", false},      // nine digits without a separator
              {"12345678,901", false},
              {"1,234,567,890", false},
              {"1234567890123", false},  // thirteen digits
              {"1234567890.12", true},   // twelve digits
              {"12a34", false},
              {"USD 12.00", false},
              {"CR", false},
              {"-", false},
              {"", false},
              {"$ *", false},
              {"12\t34", false}});
}

// Numeric parts are checked by range. "13/13" and "0/12" fail, and four-digit years outside 1900
// to 2100 fail. Texts with no separator or with four parts fail too.
TEST(LooksLikeSingleDate, NumericDatesByTheirParts) {
  expect_all(
      looks_like_single_date,
      {{"01/15/2024", true},  {"15.01.2024", true}, {"2024-01-15", true}, {"12/25/24", true},
       {"1/2", true},         {"15/1", true},       {"31/12", true},      {"12/31", true},
       {"01/02/00", true},    {"00/01/15", true},   {"99/12/31", true},   {"2024/13/01", true},
       {"13/13", false},      {"0/12", false},      {"32/12", false},     {"1899-01-01", false},
       {"2101-01-01", false}, {"1900-12-31", true}, {"2100-01-01", true}, {"0115/01/01", false},
       {"20240115", false},   {"1.2.3", true},      {"12", false},        {"1/2/3/4", false}});
}

// Month names in several languages and cases pass, abbreviated or dotted. A word before the day
// ("Payment 15 jan") fails, and the sixteen-byte text fails on length alone.
TEST(LooksLikeSingleDate, DatesWithMonthNames) {
  expect_all(looks_like_single_date, {{"Jan 15", true},
                                      {"15 Jan", true},
                                      {"15JAN2024", true},
                                      {"15 janv. 2024", true},
                                      {"3 mars", true},
                                      {"15. März 2024", true},
                                      {"5 mai 2024", true},
                                      {"15 août", true},
                                      {"Oct 12345 Ref", true},
                                      {"12 Market St", true},
                                      {"Jan", false},
                                      {"Payment 15 jan", false},
                                      {"Ref 12345 Oct", false},
                                      {"DÉC 3", true},
                                      {"15 February 2024", false}});  // 16 bytes
}

// zh_CN writes dates with the characters for year, month and day; they may pass 15 bytes.
TEST(LooksLikeSingleDate, DatesWithYearMonthAndDayCharacters) {
  // The year must have four digits and lie within range. Surrounding spaces are ignored, but
  // trailing text fails.
  expect_all(looks_like_single_date, {{"2024年1月5日", true},
                                      {"2024年1月15日", true},
                                      {"2024年12月31日", true},
                                      {" 2024年01月05日 ", true},
                                      {"2024年13月5日", false},
                                      {"2024年1月32日", false},
                                      {"1899年1月5日", false},
                                      {"24年1月5日", false},
                                      {"2024年1月", false},
                                      {"2024年1月5日 X", false},
                                      {"年1月5日", false}});
  // Two such dates separated by a space pass the two-date check.
  EXPECT_TRUE(looks_like_date("2024年1月5日 2024年1月6日"));
}

// The parser reads a leading en dash, em dash or minus sign as negative in English locales.
TEST(LooksLikeAmount, AcceptsEveryMinusSignTheParserReads) {
  // A dash needs digits beside it; a dash alone or two dashes are not an amount.
  expect_all(looks_like_amount, {{"-45.00", true},
                                 {"\u201345.00", true},
                                 {"\u201445.00", true},
                                 {"\u221245.00", true},
                                 {"45.00\u2014", true},
                                 {"\u2014", false},
                                 {"\u2014\u2014", false}});
}

TEST(LooksLikeDate, AcceptsTwoDatesSeparatedBySpaces) {
  // Only spaces split two dates, and a single date also passes looks_like_date.
  expect_all(looks_like_date, {{"01/15/2024 01/16/2024", true},
                               {"01/15 01/16", true},
                               {"01/15\t01/16", false},  // one text of four numbers
                               {"01/15 Coffee", false},
                               {"01/15 02/16 03/17", false},
                               {" 15 Jan ", true},
                               {"Jan 15", true}});
  // Two dates are never one date, although looks_like_date accepts the same text.
  EXPECT_FALSE(looks_like_single_date("01/15/2024 01/16/2024"));
}

TEST(HasDateShape, TheShapesOfTheGivenPatternsWhateverTheirNumbers) {
  // Only shapes are compared: digit counts, separators and letter runs. "32.01.2024" matches
  // dd.MM.yyyy despite day 32. "12 Fo 2024" fails because MMM needs three letters. "99/99/2024"
  // fails because dd/MM/yy wants a two-digit year. Runs of spaces are accepted.
  const std::vector<std::string> patterns = {"dd.MM.yyyy", "dd/MM/yy", "d MMM yyyy",
                                             "MMMM dd, yyyy", "yyyy年MM月dd日"};
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"32.01.2024", true},
      {"15.13.2024", true},
      {"1.1.2024", true},
      {" 00.00.0000 ", true},
      {"99/99/99", true},
      {"12 Foo 2024", true},
      {"3 Mär 2024", true},
      {"12  Foo  2024", true},
      {"Smarch 45, 2024", true},
      {"2024年13月45日", true},
      {"123.01.2024", false},
      {"32.01.24", false},
      {"32.01.20245", false},
      {"32-01-2024", false},
      {"99/99/2024", false},
      {"12 Fo 2024", false},
      {"12Foo2024", false},
      {"12 F00 2024", false},
      {"Ref 2024", false},
      {"0800 123 4567", false},
      {"Foo 2024", false},
      {"12 Foo 2024 GB", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_date_shape(c.text, patterns), c.expected);
  }
  // With no patterns, nothing has a date shape.
  EXPECT_FALSE(has_date_shape("32.01.2024", {}));
}

TEST(ValidateDateThreeParts, TheFourByteTokenIsTheYearWhateverItsValue) {
  // The four-byte token "2024" is taken as the year wherever it sits: last here, in the middle in
  // the next case.
  EXPECT_TRUE(validate_date_three_parts({15, 1, 2024}, {"15", "01", "2024"}));
  EXPECT_TRUE(validate_date_three_parts({1, 2024, 31}, {"1", "2024", "31"}));
  // "0024" is four bytes long, so it is read as the year, and year 24 fails.
  EXPECT_FALSE(validate_date_three_parts({15, 1, 24}, {"15", "01", "0024"}));
  // With "2024" as the year, neither 13 fits as a month, so the date fails.
  EXPECT_FALSE(validate_date_three_parts({2024, 13, 13}, {"2024", "13", "13"}));
  // With no four-byte token, the parts 24, 12 and 31 still form a date.
  EXPECT_TRUE(validate_date_three_parts({24, 12, 31}, {"24", "12", "31"}));
  // A three-byte 100 cannot serve as a year, and it fits neither as day nor as month.
  EXPECT_FALSE(validate_date_three_parts({100, 12, 31}, {"100", "12", "31"}));
}

}  // namespace
}  // namespace corvelle::parser::table
