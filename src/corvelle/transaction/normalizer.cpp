/*
 * Reads the raw texts of date and amount cells. parse_date cleans a date text by dropping posting
 * markers and ordinal suffixes, cutting off a second date and closing up the spaces inside a
 * numeric date. It then tries the locale's patterns, converted by convert_format, and after them
 * the fallback formats, and the first that reads wins. Each attempt uses a fresh FormatReader,
 * which walks one format over the text and keeps its position and fields as it goes. Formats
 * without a year go through try_parse_with_smart_year, which appends a year to both text and
 * format and picks that year from the hint, from today or from a statement period. parse_amount
 * keeps only digits, minus signs and the decimal separator, and takes the sign from the cell's
 * marks.
 */
#include "corvelle/transaction/normalizer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::transaction::normalizer {

namespace {

constexpr std::string_view kTarget = "corvelle::transaction::normalizer";
constexpr std::int32_t kLeapYear = 2000;  // every month and day of a yearless date exists in it

// Lower case, so that matches_at can compare them with lowered text; position m holds month m + 1,
// and the count of 12 also bounds a month in reads_month_and_day.
constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// Tried in order after the locale's own patterns.
constexpr std::array<std::string_view, 12> kFallbackFormats = {
    "%m/%d/%Y",  "%m/%d/%y", "%m/%d", "%m-%d",    "%Y-%m-%d", "%d/%m/%Y",
    "%b %d, %Y", "%d %b %Y", "%d %B", "%d %B %Y", "%b%d",     "%b%d, %Y"};

// Scans left to right and resumes after each inserted text, so a replacement is never searched
// again; convert_format relies on this and on its own order, "yyyy" before "yy" and "MMM" before
// "MM", so that "yyyy" does not become two "%y".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string::npos;
       found = text.find(from, start)) {
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
  }
  out.append(text, start);
  return out;
}

// Reads a strftime-style format against a text, field by field.
class FormatReader {
 public:
  explicit FormatReader(std::string_view text) : text_(text) {}

  // Nothing unless the format used up the whole text and set a year, a month and a day; a day its
  // month lacks, such as 30 February, is left to Date::from_ymd.
  std::optional<Date> read(std::string_view format) {
    if (!match(format) || !year_ || !month_ || !day_) {
      return std::nullopt;
    }
    return Date::from_ymd(*year_, *month_, *day_);
  }

  // Whether the whole text matches `format` with a month from 1 to 12 and a day from 1 to 31,
  // whatever the year makes of them.
  bool reads_month_and_day(std::string_view format) {
    // Needs no year and builds no Date, so "02/30" passes with "%m/%d" although no year has that
    // day; only the ranges 1 to 12 and 1 to 31 are checked.
    return match(format) && month_ && day_ && *month_ >= 1 && *month_ <= kMonthNames.size() &&
           *day_ >= 1 && *day_ <= kLongestMonth;
  }

 private:
  static constexpr unsigned kLongestMonth = 31;  // days

  // A reader serves one format: pos_ and the fields are never reset, so a second call would go on
  // where the first stopped. A space in the format skips any run of whitespace, including none, a
  // '%' with nothing after it is matched literally, and every other character must equal the
  // text's next byte.
  bool match(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '%' && i + 1 < format.size()) {
        if (!field(format[++i])) {
          return false;
        }
      } else if (c == ' ') {
        skip_whitespace();
      } else if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
      } else {
        return false;
      }
    }
    return pos_ == text_.size();
  }

  bool field(char kind) {
    switch (kind) {
      case 'Y':
        return read_year();
      case 'y': {
        const auto value = read_number(1, 2);
        if (!value) {
          return false;
        }
        // Two-digit years pivot at 70: "24" reads 2024 and "85" reads 1985; a single digit such as
        // "5" reads 2005.
        year_ = static_cast<std::int32_t>(*value < 70 ? 2000 + *value : 1900 + *value);
        return true;
      }
      case 'm':
        return assign(month_, read_number(1, 2));
      case 'd':
        return assign(day_, read_number(1, 2));
      case 'b':
        return read_month(false);
      case 'B':
        return read_month(true);
      default:
        return false;
    }
  }

  static bool assign(std::optional<unsigned>& target, std::optional<std::uint64_t> value) {
    if (!value) {
      return false;
    }
    target = static_cast<unsigned>(*value);
    return true;
  }

  void skip_whitespace() {
    while (pos_ < text_.size()) {
      std::size_t next = pos_;
      if (!unicode::is_white_space(unicode::next_char(text_, next))) {
        return;
      }
      pos_ = next;
    }
  }

  // Takes digits greedily up to max_digits, so with a maximum of 2 the text "123" reads 12 and
  // leaves the 3 for the rest of the format; a run too long for 64 bits fails in from_chars.
  std::optional<std::uint64_t> read_number(std::size_t min_digits, std::size_t max_digits) {
    skip_whitespace();
    std::size_t end = pos_;
    while (end < text_.size() && end - pos_ < max_digits && text::is_ascii_digit(text_[end])) {
      ++end;
    }
    if (end - pos_ < min_digits) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text_.data() + pos_, text_.data() + end, value);
    if (ec != std::errc() || ptr != text_.data() + end) {
      return std::nullopt;
    }
    pos_ = end;
    return value;
  }

  // A signed year ("+12345", "-44") may have any number of digits up to INT32_MAX, an unsigned one
  // at most four; "%Y" therefore reads "24" as year 24, which widen_two_digit_year later turns
  // into 2024.
  bool read_year() {
    skip_whitespace();
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      const bool negative = text_[pos_] == '-';
      ++pos_;
      const auto value = read_number(1, text_.size());
      if (!value || *value > static_cast<std::uint64_t>(INT32_MAX)) {
        return false;
      }
      year_ = negative ? -static_cast<std::int32_t>(*value) : static_cast<std::int32_t>(*value);
      return true;
    }
    const auto value = read_number(1, 4);
    if (!value) {
      return false;
    }
    year_ = static_cast<std::int32_t>(*value);
    return true;
  }

  // An English month name in any letter case: its three-letter abbreviation, or with `full`
  // also the whole name.
  bool read_month(bool full) {
    // The three-letter prefix is matched first, so "%B" also accepts "Jan", while "%b" on
    // "January" leaves "uary" unread and the match fails later. May has an empty remainder, which
    // always matches.
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
      const std::string_view name = kMonthNames[m];
      if (!matches_at(pos_, name.substr(0, 3))) {
        continue;
      }
      pos_ += 3;
      if (full && matches_at(pos_, name.substr(3))) {
        pos_ += name.size() - 3;
      }
      month_ = static_cast<unsigned>(m + 1);
      return true;
    }
    return false;
  }

  bool matches_at(std::size_t at, std::string_view lower) const {
    // pos_ never passes the end of the text, so this subtraction cannot wrap.
    if (text_.size() - at < lower.size()) {
      return false;
    }
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (text::ascii_lower(text_[at + i]) != lower[i]) {
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::int32_t> year_;
  std::optional<unsigned> month_;
  std::optional<unsigned> day_;
};

// Looks for the letter anywhere, so it serves both locale patterns ("yyyy") and strftime formats
// ("%Y").
bool has_year_field(std::string_view format) {
  return format.find('Y') != std::string_view::npos || format.find('y') != std::string_view::npos;
}

// Years read as 24 mean 2024.
Date widen_two_digit_year(Date date) {
  if (date.year() >= 100) {
    return date;
  }
  // Adding 2000, a multiple of 400, keeps a leap year leap, so a 29 February stays valid and this
  // dereference always has a value.
  return *Date::from_ymd(date.year() + 2000, date.month(), date.day());
}

// The text without the marks printed beside a date that are no part of it: a '*' ending a word
// (a posting-date marker, "01/03/24*") and an English ordinal suffix right after a one- or
// two-digit day ("12th Feb", "3rd March").
std::string without_date_marks(std::string_view text) {
  constexpr std::array<std::string_view, 4> kOrdinals = {"st", "nd", "rd", "th"};
  constexpr std::size_t kMaxDayDigits = 2;
  std::string out;
  std::size_t digits = 0;  // ASCII digits just before `i`
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A '*' is dropped only at the end or before a space or tab: "01/03/24*" becomes "01/03/24".
    if (c == '*' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t')) {
      digits = 0;
      continue;
    }
    // Two letters are taken as a suffix only after one or two digits and when no letter follows
    // them: "12th Feb" becomes "12 Feb", while "123rd" and "5thursday" stay as they are.
    if (digits >= 1 && digits <= kMaxDayDigits && i + 2 <= text.size() &&
        (i + 2 == text.size() || !text::is_ascii_letter(text[i + 2]))) {
      const std::string suffix{text::ascii_lower(text[i]), text::ascii_lower(text[i + 1])};
      if (std::find(kOrdinals.begin(), kOrdinals.end(), suffix) != kOrdinals.end()) {
        ++i;
        digits = 0;
        continue;
      }
    }
    digits = text::is_ascii_digit(c) ? digits + 1 : 0;
    out += c;
  }
  return out;
}

// Keeps the part before the first space when the cell holds two dates ("01/15/2024 01/16/2024",
// "15.01.2024 16.01.2024").
std::string_view first_of_two_dates(std::string_view text) {
  // Only the first space splits, and both halves need three or more characters and a '-', '/' or
  // '.', so "15 Jan 2024" and "Jan 15, 2024" come back whole. The result views `text`, which must
  // outlive it.
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) {
    return text;
  }
  const auto looks_dated = [](std::string_view part) {
    return part.size() >= 3 && part.find_first_of("-/.") != std::string_view::npos;
  };
  const std::string_view before = unicode::trim(text.substr(0, space));
  const std::string_view after = unicode::trim(text.substr(space + 1));
  return looks_dated(before) && looks_dated(after) ? before : text;
}

// Numeric dates lose their inner whitespace ("01 / 15 / 2024" -> "01/15/2024").
std::string compact_numeric_date(std::string_view text) {
  // Any character other than whitespace, ASCII digits, '-', '.' and '/' returns the text
  // unchanged, so "15 Jan 2024" keeps the spaces that "%d %b %Y" needs.
  std::string compact;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c)) {
      continue;
    }
    if (!(c < 0x80 &&
          (text::is_ascii_digit(static_cast<char>(c)) || c == '-' || c == '.' || c == '/'))) {
      return std::string(text);
    }
    compact += static_cast<char>(c);
  }
  return compact;
}

// The date text as the formats are tried on it.
std::string prepared_date(std::string_view trimmed) {
  // Marks go first so that the trim can remove a space left before a dropped '*'. The second date
  // is cut off before compaction, which would otherwise join "01/15/2024 01/16/2024" into one run
  // of digits.
  const std::string unmarked = without_date_marks(trimmed);
  return compact_numeric_date(first_of_two_dates(unicode::trim(unmarked)));
}

// Days since 1970-01-01; a 29 February of a common year counts as 1 March.
std::int64_t day_number(std::int32_t year, unsigned month, unsigned day) {
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The year of `boundary`'s period, or the one after, that puts the month and day in the period
// or nearest to it; the earlier on a tie.
std::int32_t year_in_period(const YearBoundary& boundary, unsigned month, unsigned day) {
  const std::int64_t start =
      day_number(boundary.first_year, boundary.first_month, boundary.first_day);
  // Without a last month, the period ends the day before the same date a year later.
  const std::int64_t end =
      boundary.last_month == 0
          ? day_number(boundary.first_year + 1, boundary.first_month, boundary.first_day) - 1
          : day_number(boundary.first_year + 1, boundary.last_month, boundary.last_day);
  const auto distance = [&](std::int32_t year) {
    const std::int64_t at = day_number(year, month, day);
    // Zero inside the period, otherwise the days to its nearer end.
    return at < start ? start - at : at > end ? at - end : 0;
  };
  const std::int32_t next = boundary.first_year + 1;
  // Period from 15 November 2023 to 14 January 2024: "01/05" is inside the period in 2024, so
  // 2024; "02/10" is 278 days before the start in 2023 and 27 days after the end in 2024, so 2024;
  // "12/20" lies inside in 2023.
  return distance(next) < distance(boundary.first_year) ? next : boundary.first_year;
}

}  // namespace

// Example "MM/dd/yyyy" becomes "MM/dd/%Y", then "%m/dd/%Y", then "%m/%d/%Y". A strftime format
// contains none of these tokens and comes back unchanged, so try_parse_with_smart_year can pass
// fallback formats through here too.
std::string convert_format(std::string_view pattern) {
  std::string format(pattern);
  format = replace_all(std::move(format), "yyyy", "%Y");
  format = replace_all(std::move(format), "yy", "%y");
  format = replace_all(std::move(format), "MMM", "%b");
  format = replace_all(std::move(format), "MM", "%m");
  return replace_all(std::move(format), "dd", "%d");
}

std::optional<Date> parse_with_format(std::string_view text, std::string_view format) {
  return FormatReader(text).read(format);
}

std::optional<Date> try_parse_with_smart_year(std::string_view text, std::string_view format,
                                              std::optional<std::int32_t> year_hint, Date today,
                                              std::int32_t current_year,
                                              std::optional<YearBoundary> boundary) {
  // FormatReader needs a year, so one is appended to both text and format: "12/28" with "MM/dd" is
  // read as "12/28/<year>" by "%m/%d/%Y".
  const std::string with_year = convert_format(fmt::format("{}/%Y", format));
  if (boundary) {
    // A leap year reads every month and day; the period then picks the year.
    const auto probe = parse_with_format(fmt::format("{}/{}", text, kLeapYear), with_year);
    if (!probe) {
      return std::nullopt;
    }
    const std::int32_t year = year_in_period(*boundary, probe->month(), probe->day());
    return Date::from_ymd(year, probe->month(), probe->day());
  }
  const auto parsed =
      parse_with_format(fmt::format("{}/{}", text, year_hint.value_or(current_year)), with_year);
  // A hint is kept even when the date falls after today; only the current year is stepped back.
  // Example: today is 2024-03-10, and "12/28" reads 2024-12-28, which is after today, so
  // 2023-12-28 is returned.
  if (!parsed || year_hint || *parsed <= today) {
    return parsed;
  }
  const auto previous = parse_with_format(fmt::format("{}/{}", text, current_year - 1), with_year);
  // When the earlier year cannot hold the day, as for "02/29" read early in 2024, the later
  // reading stands.
  if (!previous) {
    return parsed;
  }
  log::trace(kTarget, "Date {} would be in future, using previous year: {}", parsed->to_string(),
             previous->to_string());
  return previous;
}

Date parse_date(std::string_view text, std::span<const std::string> date_formats,
                std::optional<std::int32_t> year_hint) {
  return parse_date(text, date_formats, year_hint, Date::today_local());
}

Date parse_date(std::string_view text, std::span<const std::string> date_formats,
                std::optional<std::int32_t> year_hint, Date today,
                std::optional<YearBoundary> boundary) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) {
    throw Error("Empty date string");
  }
  // The error below quotes this prepared text, not the cell as printed.
  const std::string prepared = prepared_date(trimmed);
  const std::int32_t current_year = today.year();

  for (const auto& pattern : date_formats) {
    if (has_year_field(pattern)) {
      if (const auto date = parse_with_format(prepared, convert_format(pattern))) {
        return widen_two_digit_year(*date);
      }
    } else if (const auto date = try_parse_with_smart_year(prepared, pattern, year_hint, today,
                                                           current_year, boundary)) {
      return *date;
    }
  }
  // The first format that reads wins, so "03/04/2024" is 4 March by "%m/%d/%Y" before "%d/%m/%Y"
  // is tried, and "01/15/24" is read by "%m/%d/%Y" as year 24 and widened to 2024 before
  // "%m/%d/%y" is reached. A yearless format never reads on its own, so only its second attempt
  // can succeed.
  for (const std::string_view format : kFallbackFormats) {
    if (const auto date = parse_with_format(prepared, format)) {
      return widen_two_digit_year(*date);
    }
    if (has_year_field(format)) {
      continue;
    }
    if (const auto date =
            try_parse_with_smart_year(prepared, format, year_hint, today, current_year, boundary)) {
      return *date;
    }
  }
  throw Error(fmt::format("Failed to parse date: '{}'", prepared));
}

// Uses the same prepared text and formats as parse_date, but reads yearless formats without an
// appended year; formats with a year still need one in the text. "13/07" gives false, since month
// 13 is out of range.
bool names_a_missing_day(std::string_view text, std::span<const std::string> date_formats) {
  const std::string prepared = prepared_date(unicode::trim(text));
  const auto reads = [&](std::string_view format) {
    return FormatReader(prepared).reads_month_and_day(format);
  };
  return std::any_of(date_formats.begin(), date_formats.end(),
                     [&](const std::string& pattern) { return reads(convert_format(pattern)); }) ||
         std::any_of(kFallbackFormats.begin(), kFallbackFormats.end(), reads);
}

// Whitespace anywhere is dropped. `compact` keeps every other character for the sign test and the
// error message, while `kept` holds only digits, '-' and the decimal separator written as '.', so
// thousands separators and currency signs disappear.
Decimal parse_amount(std::string_view text, const locale::NumberFormat& number_format) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) {
    throw Error("Empty amount string");
  }
  std::string compact;
  std::string kept;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_char(trimmed, pos);
    if (unicode::is_white_space(c)) {
      continue;
    }
    compact.append(trimmed.substr(start, pos - start));
    if (c == number_format.decimal_separator) {
      kept += '.';
    } else if (c == '-' || (c < 0x80 && text::is_ascii_digit(static_cast<char>(c)))) {
      kept += static_cast<char>(c);
    }
  }

  // Example: "(1,234.56)" gives kept "1234.56" and a negative sign, so -1234.56; "250.00 DR" gives
  // -250.00. The "DR" test runs on the upper-cased text, so any letter case counts.
  bool negative = compact.starts_with('(') || compact.starts_with('-') || compact.ends_with(')') ||
                  unicode::to_upper(compact).find("DR") != std::string::npos;
  for (const auto& pattern : number_format.negative_patterns) {
    negative = negative || compact.find(pattern) != std::string::npos;
  }
  // A '-' that marked the sign is removed so that the sign is applied only once, by the negation
  // below.
  if (negative) {
    if (kept.starts_with('-')) {
      kept.erase(0, 1);
    }
    if (kept.ends_with('-')) {
      kept.pop_back();
    }
  }
  try {
    const Decimal value = Decimal::parse(kept);
    return negative ? -value : value;
  } catch (const Error& e) {
    throw Error(fmt::format("Failed to parse amount '{}': {}", compact, e.message()));
  }
}

}  // namespace corvelle::transaction::normalizer
