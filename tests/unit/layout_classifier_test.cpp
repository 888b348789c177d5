/*
 * Checks the chunk classifier, which sets each text chunk's kind to Date, Amount or Other, and the
 * month-name test it relies on. Each case runs one chunk through classify_chunks with a chosen
 * locale and compares the resulting kind. Table-driven helpers keep the cases short and name the
 * failing text and locale in the trace. Most tables use en_US, and the others show how a locale's
 * number format, currency symbols and negative patterns change the outcome for the same text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvelle/layout/classifier.hpp"
#include "corvelle/locale/registry.hpp"

namespace corvelle::layout::classifier {
namespace {

using locale::registry::get_locale;

// Wraps the text in one chunk with an empty box, page 0 and kind Other, classifies the vector in
// place and reads back that chunk's kind.
ChunkKind kind_of(const std::string& text, const locale::Locale& locale) {
  std::vector<TextChunk> chunks = {TextChunk{text, {}, 0, ChunkKind::Other}};
  classify_chunks(chunks, locale);
  return chunks.front().kind;
}

struct KindCase {
  std::string text;
  ChunkKind expected;
};

void expect_kinds(const std::vector<KindCase>& cases, const locale::Locale& locale) {
  for (const KindCase& c : cases) {
    // The trace prints the locale code and the quoted text, so a failure in a long table points at
    // its row; the quotes make leading or trailing spaces visible.
    SCOPED_TRACE(locale.code + " '" + c.text + "'");
    EXPECT_EQ(kind_of(c.text, locale), c.expected);
  }
}

// Short aliases keep each row of the case tables on one line.
constexpr ChunkKind Date = ChunkKind::Date;
constexpr ChunkKind Amount = ChunkKind::Amount;
constexpr ChunkKind Other = ChunkKind::Other;

// Pins the numeric date rules: two or three pieces, month and day range checks, and a year limit.
// Worked example: "4294967295" still fits in 32 bits, so it is read as a month and fails the range
// check, giving Other. "4294967296" overflows, so that piece is skipped, and 5/5 alone makes a
// date. "11/" has a single number and is read as an amount.
TEST(ClassifyChunks, NumericDates) {
  expect_kinds(
      {
          {"01/15/2024", Date},
          {"2024-01-15", Date},
          {"15/01/24", Date},
          {"1/5", Date},
          {"15.03.2024", Date},
          {"15.3.24", Date},
          {"15.03", Date},
          {"10.20", Date},
          {"1.5", Date},
          {"5 / 6", Date},
          {"+5/+6", Date},
          // year last: 1900 to 2100 or two digits
          {"12/31/2100", Date},
          {"1/2/99", Date},
          {"1/2/0", Date},
          {"12/31/2101", Other},
          {"1/2/100", Other},
          // year first: month then day
          {"2100-12-31", Date},
          {"1900-1-1", Date},
          {"1899-01-01", Other},
          {"2024-13-01", Other},
          {"2024-12-32", Other},
          {"13/45/2024", Other},
          {"0/5", Other},
          {"15-Jan-2024", Other},
          // a piece needs digits for at least half its bytes; pieces that are no number are
          // skipped
          {"1ab/5/6", Date},
          {"1abc/5/6", Other},
          {"11/", Amount},
          {"1/2/3/4", Other},
          // numbers are read in 32 bits: a larger one is skipped like any non-number
          {"4294967295/5/5", Other},
          {"4294967296/5/5", Date},
          // 3 to 20 bytes
          {"000000000001/15/2024", Date},
          {"0000000000001/15/2024", Other},
          {"12", Amount},
      },
      get_locale("en_US"));
}

// Together with "10.20" being a date in the previous test, "10.50" being an amount shows that a
// dotted pair is judged by its numbers and not by its shape alone. "15.3.202" has a three-digit
// last piece, so it is neither a date nor an amount.
TEST(ClassifyChunks, DottedNumbersAreDatesOnlyInDateShape) {
  expect_kinds(
      {
          {"10.50", Amount},
          {"12.50", Amount},
          {"1.50", Amount},
          {"123.45", Amount},
          {"15.3.202", Other},
          {"1.2.3", Other},
          {"1..2", Other},
      },
      get_locale("en_US"));
}

// The cases allow one trailing word after a full date: "Dec 5 2024 extra" is a date, but one more
// word makes it Other. The compact limit counts bytes, not letters. "März1" is 6 bytes and is a
// date, while "März15" is 7 bytes and is Other.
TEST(ClassifyChunks, MonthNameDates) {
  expect_kinds(
      {
          {"Jan 15", Date},
          {"15 Jan 2024", Date},
          {"Jan 15, 2024", Date},
          {"Jan 31", Date},
          {"DECEMBER 1", Date},
          {"Dec 5 2024 extra", Date},
          {"Dec 5 2024 extra x", Other},
          {"Jan 32", Other},
          {"Jan 0", Other},
          {"March 2024", Other},
          // compact form: 4 to 6 bytes, a month of 3 or 4 letters, then the day
          {"Jan15", Date},
          {"May5", Date},
          {"Sept15", Date},
          {"Mär5", Date},
          {"März1", Date},
          {"März15", Other},
          {"Janu5", Other},
          {"Jan32", Other},
          {"September15", Other},
          {"1 janvier", Date},
          {"3 févr.", Other},
      },
      get_locale("en_US"));
}

// en_US amounts accept $, a sign or dash before or after the number, parentheses, a CR or USD
// suffix, decorative marks, and up to 20 digits. Two negative markers, as in "(-5.00)", give
// Other. So do a currency word placed before the number and a pound sign, which en_GB accepts in
// the next test.
TEST(ClassifyChunks, AmountsInUsFormat) {
  expect_kinds(
      {
          {"$1,234.56", Amount},
          {"(1,234.56)", Amount},
          {"-45.00", Amount},
          {"45.00-", Amount},
          {"–45.00", Amount},
          {"45.00−", Amount},
          {"- 45.00", Amount},
          {"1,234.56 CR", Amount},
          {"12.00 USD", Amount},
          {"*12.00", Amount},
          {"†12.00‡", Amount},
          {"◆1.00⧫", Amount},
          {"1", Amount},
          {"2024", Amount},
          {"(5)", Amount},
          {"1,234,567.89", Amount},
          {"12345678901234567890", Amount},
          {"123456789012345678901", Other},
          {"1.234,56", Other},
          {"(-5.00)", Other},
          {"USD 12.00", Other},
          {"£12.00", Other},
          {"()", Other},
          {".", Other},
          {"$", Other},
          {"   ", Other},
          {"", Other},
          {"Total", Other},
      },
      get_locale("en_US"));
}

// The same text changes kind with the locale: "1.234,56" is an amount here but Other under en_US.
// fr_FR groups with a plain space, so the no-break space case is Other.
TEST(ClassifyChunks, AmountsFollowTheLocaleNumberFormat) {
  expect_kinds({{"1.234,56", Amount},
                {"-1.234,56", Amount},
                {"1,234.56", Other},
                {"15.03.2024", Date},
                {"€12,00", Amount}},
               get_locale("de_DE"));
  expect_kinds({{"1 234,56", Amount}, {"1 234,56 €", Amount}, {"1\u00A0234,56", Other}},
               get_locale("fr_FR"));
  expect_kinds({{"£12.00", Amount}}, get_locale("en_GB"));
  expect_kinds({{"¥1,000", Amount}, {"￥1,000", Amount}, {"(1,000.00)", Amount}},
               get_locale("zh_CN"));
}

// A negative pattern marks the number's place with {n}. The pattern without {n} does not stop
// "DR{n}" from matching. A bare "DR" has no number and is Other. With the list emptied, the DR
// prefix is no longer accepted.
TEST(ClassifyChunks, LocaleNegativePatternsUnwrapTheNumber) {
  locale::Locale locale = locale::registry::create_en_us_locale();
  locale.number_format.negative_patterns = {"no placeholder", "DR{n}"};
  expect_kinds({{"DR12.00", Amount}, {"DR", Other}}, locale);
  locale.number_format.negative_patterns = {};
  expect_kinds({{"DR12.00", Other}}, locale);
}

// Kinds are overwritten whatever they held before, and the other fields stay as they were. Even "
// 12.00 " keeps its spaces while being classified as an amount.
TEST(ClassifyChunks, OverwritesEveryKindAndKeepsTheRest) {
  std::vector<TextChunk> chunks = {
      TextChunk{"Coffee", {1, 2, 3, 4}, 7, ChunkKind::Date},
      TextChunk{" 12.00 ", {5, 6, 7, 8}, 7, ChunkKind::Other},
      TextChunk{"01/02", {9, 10, 11, 12}, 7, ChunkKind::Amount},
  };
  classify_chunks(chunks, get_locale("en_US"));
  EXPECT_EQ(chunks[0].kind, ChunkKind::Other);
  EXPECT_EQ(chunks[1].kind, ChunkKind::Amount);
  EXPECT_EQ(chunks[2].kind, ChunkKind::Date);
  EXPECT_EQ(chunks[1].text, " 12.00 ");
  EXPECT_EQ(chunks[2].bbox, (BoundingBox{9, 10, 11, 12}));
  EXPECT_EQ(chunks[2].page, 7u);
}

// is_month_name ignores case and surrounding spaces and commas (" ENE,, "), but not a trailing
// period ("Jan."). With an empty table, built-in names still match, with or without the accent
// ("août", "aout"). A name found only in a locale, such as "Enero", needs that locale's table.
TEST(IsMonthName, LocaleNamesAndBuiltinNames) {
  const locale::MonthNames spanish = {{1, {"Enero", "Ene"}}};
  const locale::MonthNames none;
  struct Case {
    std::string text;
    const locale::MonthNames* names;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Enero", &spanish, true}, {" ENE,, ", &spanish, true}, {"Enero", &none, false},
      {"Jan,", &none, true},     {"MÄRZ", &none, true},       {"août", &none, true},
      {"aout", &none, true},     {"Décembre", &none, true},   {"Sept", &none, true},
      {"Janu", &none, false},    {"Jan.", &none, false},      {"", &none, false},
      {"Mayo", &spanish, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_month_name(c.text, *c.names), c.expected);
  }
  // zh_CN lists no month names, so "Juni" can only match through the built-in names.
  EXPECT_TRUE(is_month_name("Juni", get_locale("zh_CN").date_formats.month_names));
}

}  // namespace
}  // namespace corvelle::layout::classifier
