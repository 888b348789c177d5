/*
 * Checks Date from the outside: from_ymd returns an optional that is empty for a day that does not
 * exist, to_string prints the date, and the comparison operators order dates.
 */
#include <gtest/gtest.h>

#include "corvelle/core/date.hpp"

namespace corvelle {
namespace {

// Years 0 to 9999 are zero-padded to four digits, 10000 gains a plus sign, and -1 prints as -0001,
// so negative years are valid.
TEST(Date, PrintsYearMonthDayWithSignOutsideFourDigitYears) {
  const struct {
    std::int32_t year;
    unsigned month;
    unsigned day;
    const char* printed;
  } cases[] = {
      {2024, 1, 5, "2024-01-05"},   {24, 12, 31, "0024-12-31"},    {0, 2, 29, "0000-02-29"},
      {9999, 12, 31, "9999-12-31"}, {10000, 1, 5, "+10000-01-05"}, {-1, 3, 1, "-0001-03-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    const auto date = Date::from_ymd(c.year, c.month, c.day);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->to_string(), c.printed);
  }
}

TEST(Date, RejectsDaysThatDoNotExist) {
  EXPECT_FALSE(Date::from_ymd(2023, 2, 29));
  EXPECT_TRUE(Date::from_ymd(2024, 2, 29));
  // 1900 is a century year not divisible by 400, so it has no 29 February, while 2000 does.
  EXPECT_FALSE(Date::from_ymd(1900, 2, 29));
  EXPECT_TRUE(Date::from_ymd(2000, 2, 29));
  EXPECT_FALSE(Date::from_ymd(2024, 4, 31));
  EXPECT_FALSE(Date::from_ymd(2024, 13, 1));
  EXPECT_FALSE(Date::from_ymd(2024, 0, 1));
  EXPECT_FALSE(Date::from_ymd(2024, 1, 0));
}

TEST(Date, OrdersByYearThenMonthThenDay) {
  EXPECT_LT(*Date::from_ymd(2023, 12, 31), *Date::from_ymd(2024, 1, 1));
  EXPECT_LT(*Date::from_ymd(2024, 1, 31), *Date::from_ymd(2024, 2, 1));
  EXPECT_EQ(*Date::from_ymd(2024, 2, 1), *Date::from_ymd(2024, 2, 1));
}

}  // namespace
}  // namespace corvelle
