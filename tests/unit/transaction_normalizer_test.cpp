/*
 * Unit tests for the transaction normalizer, covering four areas: converting locale date patterns
 * into strftime-style formats, reading date text against a locale's list of formats, reading
 * amounts under a locale's number format, and the error messages raised on failure. The format
 * lists come from the shared `locale_config` helper and are held in namespace-scope constants that
 * the table-driven tests point at. For a date printed without a year, the tests fix an order of
 * precedence. A printed year always stands. A YearBoundary overrides both the hint and today.
 * Otherwise a hint is used, and without one, today decides whether the current or the previous
 * year is taken.
 */
#include <gtest/gtest.h>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/transaction/normalizer.hpp"
#include "locale_configs.hpp"

namespace corvelle::transaction::normalizer {
namespace {

using corvelle::testing::locale_config;

// Loaded once during static initialisation, so every test sees the same en_US and de_DE lists.
const std::vector<std::string> kEnUsFormats = locale_config("en_US").date_formats;
const std::vector<std::string> kDeDeFormats = locale_config("de_DE").date_formats;
// The card issuer's own patterns, two-digit years first.
const std::vector<std::string> kAmexFormats = {"MM/dd/yy", "MM/dd/yyyy", "MM/dd"};

// Dereferences the optional without checking it, so callers must pass only real calendar dates;
// the impossible dates under test are written as text instead.
Date ymd(std::int32_t y, unsigned m, unsigned d) {
  return *Date::from_ymd(y, m, d);
}

// The expected strings show that "MMM" is replaced before "MM". So "MMMM" becomes "%b" followed by
// a leftover "M", while a lone "d" is passed through unchanged.
TEST(ConvertFormat, ReplacesPatternLettersInOrder) {
  const struct {
    const char* pattern;
    const char* format;
  } cases[] = {
      {"MM/dd/yyyy", "%m/%d/%Y"},         {"MM/dd/yy", "%m/%d/%y"},
      {"MMM dd, yyyy", "%b %d, %Y"},      {"MMMM dd, yyyy", "%bM %d, %Y"},
      {"d MMMM yyyy", "d %bM %Y"},        {"d. MMMM yyyy", "d. %bM %Y"},
      {"yyyy年MM月dd日", "%Y年%m月%d日"}, {"dd.MM", "%d.%m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(convert_format(c.pattern), c.format);
  }
}

TEST(ParseDate, ReadsTheLocalePatternsThenTheFallbacks) {
  const struct {
    const char* text;
    // Points at the namespace-scope lists, which outlive this table.
    const std::vector<std::string>* formats;
    Date expected;
  } cases[] = {
      {"01/15/2024 01/16/2024", &kEnUsFormats, ymd(2024, 1, 15)},
      {"01/15/24", &kEnUsFormats, ymd(2024, 1, 15)},
      {"01/15/85", &kEnUsFormats, ymd(2085, 1, 15)},
      {"01/15/85", &kAmexFormats, ymd(1985, 1, 15)},
      {"01/15/24", &kAmexFormats, ymd(2024, 1, 15)},
      {"15 Jan 2024", &kEnUsFormats, ymd(2024, 1, 15)},
      {"Jan 15, 2024", &kEnUsFormats, ymd(2024, 1, 15)},
      {"15 Jan 2024", &kDeDeFormats, ymd(2024, 1, 15)},
      {"Jan 15, 2024", &kDeDeFormats, ymd(2024, 1, 15)},
      {"15 JANUARY 2024", &kDeDeFormats, ymd(2024, 1, 15)},
      {" 01 / 15 / 2024 ", &kEnUsFormats, ymd(2024, 1, 15)},
      {"15.01.2024", &kDeDeFormats, ymd(2024, 1, 15)},
      {"2024-01-15", &kEnUsFormats, ymd(2024, 1, 15)},
      {"1/5/2024", &kEnUsFormats, ymd(2024, 1, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No hint and no explicit today are given. The en_US list reads "01/15/85" as 2085, but the
    // Amex list, whose "MM/dd/yy" comes first, reads it as 1985 through the two-digit pivot, so
    // the order of formats decides the century.
    EXPECT_EQ(parse_date(c.text, *c.formats, std::nullopt), c.expected);
  }
}

const std::vector<std::string> kEnGbFormats = locale_config("en_GB").date_formats;
const std::vector<std::string> kFrFrFormats = locale_config("fr_FR").date_formats;

// Marks printed beside a date and a second date in the same cell are passed over.
TEST(ParseDate, MarksAndSecondDatesAreLeftOut) {
  const struct {
    const char* text;
    const std::vector<std::string>* formats;
    Date expected;
  } cases[] = {
      {"12th Feb", &kEnGbFormats, ymd(2024, 2, 12)},
      {"3rd March", &kEnGbFormats, ymd(2024, 3, 3)},
      {"1ST Jan", &kEnGbFormats, ymd(2024, 1, 1)},
      {"22nd Dec 2023", &kEnGbFormats, ymd(2023, 12, 22)},
      {"Feb 21st, 2024", &kEnUsFormats, ymd(2024, 2, 21)},
      {"01/03/24*", &kEnGbFormats, ymd(2024, 3, 1)},
      {"01/03*", &kEnGbFormats, ymd(2024, 3, 1)},
      {"15.01.2024 16.01.2024", &kDeDeFormats, ymd(2024, 1, 15)},
      {"15.01.2024 16.01.2024", &kFrFrFormats, ymd(2024, 1, 15)},
      {"15.01 16.01", &kDeDeFormats, ymd(2024, 1, 15)},
      {"01/15/2024* 01/16/2024", &kEnUsFormats, ymd(2024, 1, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The hint 2024 supplies the year for the yearless cases, such as "12th Feb" becoming
    // 2024-02-12.
    EXPECT_EQ(parse_date(c.text, *c.formats, 2024), c.expected);
  }
}

TEST(ParseDate, OnlyOrdinalsRightAfterADayAreMarks) {
  // An ordinal suffix is dropped only when it follows a day number directly; a bare "*", or a "*"
  // between digits, is not a mark to strip.
  for (const char* text : {"123rd Feb", "12thFeb 2024x", "Nth Feb", "12 th Feb", "*", "12*34"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_date(text, kEnGbFormats, 2024), Error);
  }
}

// A period from 18 December 2023 to 17 January 2024: months from December on belong to 2023,
// the months before it to 2024, whatever the hint and today.
TEST(ParseDate, ABoundaryGivesYearlessDatesTheYearOfTheirSide) {
  // Holds only a year and a month: months from December onward take 2023, and earlier months take
  // 2024.
  const YearBoundary boundary{2023, 12};
  const struct {
    const char* text;
    const std::vector<std::string>* formats;
    Date expected;
  } cases[] = {
      {"12/18", &kEnUsFormats, ymd(2023, 12, 18)},      {"01/17", &kEnUsFormats, ymd(2024, 1, 17)},
      {"29 Feb", &kEnGbFormats, ymd(2024, 2, 29)},      {"18.12", &kDeDeFormats, ymd(2023, 12, 18)},
      {"05.01", &kDeDeFormats, ymd(2024, 1, 5)},        {"JAN15", &kEnUsFormats, ymd(2024, 1, 15)},
      {"12/18/2022", &kEnUsFormats, ymd(2022, 12, 18)},  // a printed year stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case runs twice with different hints and todays and must give the same date both times,
    // which shows the boundary outranks both.
    EXPECT_EQ(parse_date(c.text, *c.formats, 2023, ymd(2023, 6, 1), boundary), c.expected);
    EXPECT_EQ(parse_date(c.text, *c.formats, std::nullopt, ymd(2030, 6, 1), boundary), c.expected);
  }
  // With the boundary at December 2024, February falls on the later side and takes 2025. That year
  // has no 29 February, so the result is nullopt rather than an exception.
  EXPECT_EQ(try_parse_with_smart_year("02/29", "MM/dd", std::nullopt, ymd(2024, 1, 10), 2024,
                                      YearBoundary{2024, 12}),
            std::nullopt);
}

// The period from 18 December 2023 to 17 January 2024: a yearless date takes the year that puts
// it in the period or, for a date outside it, nearest to it.
TEST(ParseDate, AYearlessDateTakesTheYearNearestThePeriod) {
  // Holds a start year, month and day, then an end month and day.
  const YearBoundary period{2023, 12, 18, 1, 17};
  const struct {
    const char* text;
    Date expected;
  } cases[] = {
      {"12/18", ymd(2023, 12, 18)}, {"01/17", ymd(2024, 1, 17)},
      {"11/30", ymd(2023, 11, 30)},  // posted late, 18 days before the period
      {"12/10", ymd(2023, 12, 10)}, {"01/25", ymd(2024, 1, 25)},
      {"07/10", ymd(2023, 7, 10)},  // 161 days before the start, 175 after the end
      {"07/01", ymd(2024, 7, 1)},   // 170 days before the start, 166 after the end
      {"02/29", ymd(2024, 2, 29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_date(c.text, kEnUsFormats, 2023, ymd(2023, 6, 1), period), c.expected);
    EXPECT_EQ(parse_date(c.text, kEnUsFormats, std::nullopt, ymd(2030, 6, 1), period), c.expected);
  }
}

TEST(ParseDate, YearlessDatesTakeTheHint) {
  EXPECT_EQ(parse_date("01/15", kEnUsFormats, 2023), ymd(2023, 1, 15));
  EXPECT_EQ(parse_date("JAN15", kEnUsFormats, 2022), ymd(2022, 1, 15));
  EXPECT_EQ(parse_date("15.01", kDeDeFormats, 2021), ymd(2021, 1, 15));
}

// Today is 10 January 2024, so "01/15" in 2024 would lie in the future and 2023 is taken. With
// today on 20 January, 2024 stands.
TEST(ParseDate, YearlessDatesWithoutAHintDependOnToday) {
  EXPECT_EQ(parse_date("01/15", kEnUsFormats, std::nullopt, ymd(2024, 1, 10)), ymd(2023, 1, 15));
  EXPECT_EQ(parse_date("01/15", kEnUsFormats, std::nullopt, ymd(2024, 1, 20)), ymd(2024, 1, 15));
  // 2023 has no 29 February, so the date stays in 2024 even though it lies after today.
  EXPECT_EQ(parse_date("02/29", kEnUsFormats, std::nullopt, ymd(2024, 1, 10)), ymd(2024, 2, 29));
  // 15 March is after today (1 March 2024), so the previous year is used.
  EXPECT_EQ(parse_date("15 Mar", kEnUsFormats, std::nullopt, ymd(2024, 3, 1)), ymd(2023, 3, 15));
}

// Text made only of whitespace counts as empty. Other failures quote the text as given, spaces
// included, as in "01 / 15 / x".
TEST(ParseDate, FailuresCarryTheirMessages) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Empty date string"},
      {" \t ", "Empty date string"},
      {"N/A", "Failed to parse date: 'N/A'"},
      {"15 Mär 2024", "Failed to parse date: '15 Mär 2024'"},
      {"02/30/2024", "Failed to parse date: '02/30/2024'"},
      {"01 / 15 / x", "Failed to parse date: '01 / 15 / x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_date(c.text, kEnUsFormats, 2024);
      ADD_FAILURE() << "parsed";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// A date text no format reads is either a day its month lacks, read by a format as a month and a
// day, or no date in the formats tried at all.
TEST(ParseDate, AnUnreadDateNamesADayItsMonthLacksOrNone) {
  // "31/02" counts as a missing day under en_GB, where it reads as 31 February, but not under
  // en_US, where 31 would be the month. A zero day or day 32 is not a missing day either.
  const struct {
    const char* text;
    const std::vector<std::string>* formats;
    bool missing_day;
  } cases[] = {
      {"02/30", &kEnUsFormats, true},        {"02-29", &kEnUsFormats, true},
      {"31/02", &kEnGbFormats, true},        {"29.02.2023", &kDeDeFormats, true},
      {"02/31/24*", &kEnUsFormats, true},    {"2023-02-29", &kDeDeFormats, true},
      {"13/07", &kEnUsFormats, false},       {"31/02", &kEnUsFormats, false},
      {"2 okt 02.10", &kDeDeFormats, false}, {"15 Mär 2024", &kDeDeFormats, false},
      {"00/10", &kEnGbFormats, false},       {"N/A", &kEnUsFormats, false},
      {"32/01", &kEnGbFormats, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every case must fail to parse; `names_a_missing_day` then tells the two kinds of failure
    // apart.
    EXPECT_THROW(parse_date(c.text, *c.formats, 2023), Error);
    EXPECT_EQ(names_a_missing_day(c.text, *c.formats), c.missing_day);
  }
}

TEST(SmartYear, PreviousYearWhenTheDateWouldBeInTheFuture) {
  // Collects log records for this scope so the trace emitted when the previous year is chosen can
  // be checked.
  log::Capture capture;
  EXPECT_EQ(try_parse_with_smart_year("01/15", "MM/dd", std::nullopt, ymd(2024, 1, 10), 2024),
            ymd(2023, 1, 15));
  // Checked right after the first call only, which emits exactly this one message.
  EXPECT_EQ(capture.messages(log::Level::Trace, "corvelle::transaction::normalizer"),
            (std::vector<std::string>{
                "Date 2024-01-15 would be in future, using previous year: 2023-01-15"}));
  EXPECT_EQ(try_parse_with_smart_year("01/15", "MM/dd", std::nullopt, ymd(2024, 1, 20), 2024),
            ymd(2024, 1, 15));
  EXPECT_EQ(try_parse_with_smart_year("01/15", "MM/dd", std::nullopt, ymd(2024, 1, 15), 2024),
            ymd(2024, 1, 15));
  // A hint is taken as it is, even for a date after today.
  EXPECT_EQ(try_parse_with_smart_year("12/31", "MM/dd", 2024, ymd(2024, 1, 10), 2024),
            ymd(2024, 12, 31));
  // The year before has no 29 February: the current year's date stands.
  EXPECT_EQ(try_parse_with_smart_year("02/29", "MM/dd", std::nullopt, ymd(2024, 1, 10), 2024),
            ymd(2024, 2, 29));
  // Month 13 makes no date, so the result is an empty optional rather than an error.
  EXPECT_EQ(try_parse_with_smart_year("13/01", "MM/dd", std::nullopt, ymd(2024, 1, 10), 2024),
            std::nullopt);
}

// A space in the format also matches no space, as "15Jan2024" shows. Trailing text fails, and %b
// accepts the abbreviation but not the full month name.
TEST(ParseWithFormat, MatchesWholeTextOnly) {
  EXPECT_EQ(parse_with_format("15 Jan 2024", "%d %b %Y"), ymd(2024, 1, 15));
  EXPECT_EQ(parse_with_format("15Jan2024", "%d %b %Y"), ymd(2024, 1, 15));
  EXPECT_EQ(parse_with_format("15 Jan 2024x", "%d %b %Y"), std::nullopt);
  EXPECT_EQ(parse_with_format("15 January 2024", "%d %b %Y"), std::nullopt);
  EXPECT_EQ(parse_with_format("15 jan", "%d %b"), std::nullopt);
  // A year beyond four digits needs a leading sign. Two-digit years pivot at 70: 69 becomes 2069
  // and 70 becomes 1970.
  EXPECT_EQ(parse_with_format("+10000-01-05", "%Y-%m-%d"), ymd(10000, 1, 5));
  EXPECT_EQ(parse_with_format("12345-01-05", "%Y-%m-%d"), std::nullopt);
  EXPECT_EQ(parse_with_format("01/15/69", "%m/%d/%y"), ymd(2069, 1, 15));
  EXPECT_EQ(parse_with_format("01/15/70", "%m/%d/%y"), ymd(1970, 1, 15));
}

// Negatives can be written with parentheses, a DR suffix, a trailing minus or, under en_US, an en
// dash. The text form keeps the sign of "-0.00" and keeps trailing zeros, so "12.50" stays
// "12.50". Currency signs are dropped, and for fr_FR so are plain and no-break spaces used as
// group separators. Under zh_CN the comma is a group separator, so "45,00" becomes 4500.
TEST(ParseAmount, SignsAndSeparatorsByLocale) {
  const struct {
    const char* text;
    const char* locale;
    const char* expected;
  } cases[] = {
      {"$1,234.56", "en_US", "1234.56"},
      {"(45.00)", "en_US", "-45.00"},
      {"45.00 DR", "en_US", "-45.00"},
      {"45.00-", "en_US", "-45.00"},
      {"\u201345.00", "en_US", "-45.00"},
      {"-0.00", "en_US", "-0.00"},
      {"12.5", "en_US", "12.5"},
      {"12.50", "en_US", "12.50"},
      {"1.234,56", "de_DE", "1234.56"},
      {"1.234,56-", "de_DE", "-1234.56"},
      {"\u201345,00", "de_DE", "45.00"},
      {"1 234,56 \u20ac", "fr_FR", "1234.56"},
      {"1\u00a0234,56 \u20ac", "fr_FR", "1234.56"},
      {"45,00", "zh_CN", "4500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_amount(c.text, locale_config(c.locale).number_format).to_string(), c.expected);
  }
}

// The message quotes the text with its whitespace removed ("1 - 2" becomes "1-2"), followed by the
// decimal parser's reason.
TEST(ParseAmount, FailuresNameTheCompactText) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"  ", "Empty amount string"},
      {"abc", "Failed to parse amount 'abc': Invalid decimal: empty"},
      {"1.2.3", "Failed to parse amount '1.2.3': Invalid decimal: two decimal points"},
      {"1 - 2", "Failed to parse amount '1-2': Invalid decimal: unknown character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_amount(c.text, locale_config("en_US").number_format);
      ADD_FAILURE() << "parsed";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
}  // namespace corvelle::transaction::normalizer
