#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace corvelle {

// A calendar date without time or zone, in the proleptic Gregorian calendar.
class Date {
 public:
  // The date, or nothing when the month or day does not exist.
  static std::optional<Date> from_ymd(std::int32_t year, unsigned month, unsigned day);

  // Today in the local time zone (the TZ variable and the system's zone database).
  static Date today_local();

  std::int32_t year() const { return year_; }
  unsigned month() const { return month_; }
  unsigned day() const { return day_; }

  // "%Y-%m-%d": a year outside 0..9999 gets an explicit sign and at least four digits.
  std::string to_string() const;

  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  Date(std::int32_t year, unsigned month, unsigned day) : year_(year), month_(month), day_(day) {}

  std::int32_t year_;
  unsigned month_;
  unsigned day_;
};

bool is_leap_year(std::int32_t year);
unsigned days_in_month(std::int32_t year, unsigned month);

}  // namespace corvelle
