/*
 * Implements the calendar date: from_ymd accepts a month and day only when days_in_month, using
 * the Gregorian leap rule, allows them. today_local reads the local clock. to_string writes
 * ISO-style text with a sign for years outside four digits.
 */
#include "corvelle/core/date.hpp"

#include <fmt/format.h>

#include <ctime>

namespace corvelle {

bool is_leap_year(std::int32_t year) {
  // 2024 and 2000 are leap years; 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(std::int32_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) {
    return 29;
  }
  // Indexes the table directly, so month must be 1..12; from_ymd checks that before calling.
  return kDays[month - 1];
}

std::optional<Date> Date::from_ymd(std::int32_t year, unsigned month, unsigned day) {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return Date(year, month, day);
}

Date Date::today_local() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
              static_cast<unsigned>(local.tm_mday));
}

std::string Date::to_string() const {
  if (year_ >= 0 && year_ <= 9999) {
    return fmt::format("{:04}-{:02}-{:02}", year_, month_, day_);
  }
  // Example: year -44 gives "-0044-03-15" and year 12345 gives "+12345-03-15".
  return fmt::format("{:+05}-{:02}-{:02}", year_, month_, day_);
}

}  // namespace corvelle
