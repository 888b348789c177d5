#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvelle/core/date.hpp"
#include "corvelle/core/decimal.hpp"
#include "corvelle/locale/types.hpp"

// Turns the raw texts of a transaction's cells into a calendar date and a signed exact amount.
namespace corvelle::transaction::normalizer {

// A statement period that crosses New Year, from `first_day` of `first_month` in `first_year` to
// `last_day` of `last_month` in the year after; a `last_month` of 0 when only the start is known,
// and the period then lasts a year. A yearless date takes whichever of the two years puts it in
// the period or nearest to it.
struct YearBoundary {
  std::int32_t first_year = 0;
  unsigned first_month = 1;
  unsigned first_day = 1;
  unsigned last_month = 0;
  unsigned last_day = 0;

  friend bool operator==(const YearBoundary&, const YearBoundary&) = default;
};

// A locale date pattern ("MM/dd/yyyy") as a strftime-style format ("%m/%d/%Y").
std::string convert_format(std::string_view pattern);

// Reads `text` with a strftime-style `format` (%Y %y %m %d %b %B); nothing unless the whole
// text matches and the format has a year field.
std::optional<Date> parse_with_format(std::string_view text, std::string_view format);

// Reads a date printed without a year with a `format` that has none: the year hint, else the
// current year, or the year before when that would put the date after `today`. With a
// `boundary` the period decides the year.
std::optional<Date> try_parse_with_smart_year(std::string_view text, std::string_view format,
                                              std::optional<std::int32_t> year_hint, Date today,
                                              std::int32_t current_year,
                                              std::optional<YearBoundary> boundary = std::nullopt);

// The date of a transaction's date cell, trying the locale's patterns and then the fallback
// formats; a '*' marker and an English ordinal suffix ("12th") are passed over. Throws Error("Empty
// date string") or Error("Failed to parse date: '...'").
Date parse_date(std::string_view text, std::span<const std::string> date_formats,
                std::optional<std::int32_t> year_hint);
// The same with today's date given, for reading dates as of another day, and the New Year
// boundary of the statement period when it crosses one.
Date parse_date(std::string_view text, std::span<const std::string> date_formats,
                std::optional<std::int32_t> year_hint, Date today,
                std::optional<YearBoundary> boundary = std::nullopt);

// Whether a date text that parse_date cannot read names a month and a day by one of the formats it
// tries, a day its month does not have in the year it falls in ("02/30", "02/29" in 2022), rather
// than being no date in those formats at all ("13/07" read month first).
bool names_a_missing_day(std::string_view text, std::span<const std::string> date_formats);

// The signed amount of an amount cell, by the configuration's number format (negative marks
// without their placeholder, decimal separator). Throws Error("Empty amount string") or
// Error("Failed to parse amount '...': ...").
Decimal parse_amount(std::string_view text, const locale::NumberFormat& number_format);

}  // namespace corvelle::transaction::normalizer
