/*
 * Heuristic tests of table cell text: whether it reads as an amount, as a date, or has the shape
 * of one of a set of date patterns. Amounts are judged after decorations and sign marks are
 * stripped, by digit count and by how many digits follow the last dot or comma. Dates are judged
 * on their digit tokens with day, month and year range checks, on a year-month-day form written
 * with marks, or on a month name from a fixed multilingual list. has_date_shape instead walks a
 * pattern field by field and checks no ranges.
 */
#include "corvelle/parser/table_cells.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::parser::table {

namespace {

// Counted after dots and commas are removed, so "1,234,567.89" has nine digits.
constexpr std::size_t kMaxAmountDigits = 12;
constexpr std::size_t kMaxPlainAmountDigits = 8;  // without a decimal point
constexpr std::size_t kMaxAmountCommas = 3;       // without a decimal point
constexpr std::size_t kMaxDecimalPlaces = 2;
constexpr std::size_t kMaxDecimalCommaDots = 3;  // group dots before one decimal comma

// Byte limits on a trimmed date other than the year-month-day mark form, e.g. "1/2" is the
// shortest at three bytes.
constexpr std::size_t kMinDateBytes = 3;
constexpr std::size_t kMaxDateBytes = 15;
constexpr std::size_t kMinNumericDateTokens = 2;
constexpr std::size_t kMaxNumericDateTokens = 3;
// Four bytes lets a numeric token hold a full year such as "2024".
constexpr std::size_t kMaxNumericTokenBytes = 4;
constexpr std::size_t kYearTokenBytes = 4;
constexpr std::uint32_t kMaxDay = 31;
constexpr std::uint32_t kMaxMonth = 12;
constexpr std::uint32_t kMaxTwoDigitYear = 99;
constexpr std::uint32_t kMinYear = 1900;
constexpr std::uint32_t kMaxYear = 2100;
constexpr std::size_t kMaxDayMonthDigits = 2;
constexpr std::size_t kMinMonthNameRun = 3;    // pattern letters: "MMM" and longer print a name
constexpr std::size_t kMinMonthWordChars = 3;  // the shortest month names: "Jan", "Mai", "mars"

// clang-format off
// Marks around an amount that say nothing about its value: space, currency signs, footnote marks.
constexpr std::array<char32_t, 10> kAmountDecorations = {
  U' ', U'$', U'*', U'£', U'¥', U'†', U'‡', U'€', U'◆', U'⧫',
};
// Parentheses and minus signs (hyphen, en dash, em dash, minus): they carry the sign, not the
// digits.
constexpr std::array<char32_t, 6> kAmountSignMarks = {U'(', U')', U'-', U'–', U'—', U'−'};

// Month abbreviations and names of English, French, German, Spanish and Italian statements.
constexpr std::array<std::string_view, 42> kMonthTokens = {
  "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec",
  "janv", "févr", "fév", "mars", "avr", "mai", "juin", "juil", "août", "aout", "sept", "déc",
  "jän", "mär", "märz", "mai", "juni", "juli", "okt", "dez",
  "ene", "abr", "ago", "set", "dic",
  "gen", "mag", "giu", "lug", "ott",
};
// clang-format on

template <std::size_t N>
std::string without_chars(std::string_view text, const std::array<char32_t, N>& removed) {
  // Each code point is decoded and compared whole, so multibyte marks such as '€' or '—' are
  // removed and not split into bytes.
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::next_char(text, pos);
    if (std::find(removed.begin(), removed.end(), c) == removed.end()) {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

bool in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return value >= low && value <= high;
}

// Either order is accepted: 13 and 5 pass as day 13, month 5; 5 and 13 pass as month 5, day 13; 13
// and 13 fail.
bool is_day_month(std::uint32_t a, std::uint32_t b) {
  return (in_range(a, 1, kMaxDay) && in_range(b, 1, kMaxMonth)) ||
         (in_range(a, 1, kMaxMonth) && in_range(b, 1, kMaxDay));
}

// The maximal runs of letters and digits of `text`.
std::vector<std::string_view> alphanumeric_tokens(std::string_view text) {
  // start holds the byte offset where the current run began, or kNoToken between runs; a run still
  // open at the end is pushed after the loop.
  constexpr std::size_t kNoToken = std::string_view::npos;
  std::vector<std::string_view> tokens;
  std::size_t start = kNoToken;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t char_start = pos;
    const char32_t c = unicode::next_char(text, pos);
    const bool alphanumeric = unicode::is_alphabetic(c) || unicode::is_numeric(c);
    if (alphanumeric && start == kNoToken) {
      start = char_start;
    } else if (!alphanumeric && start != kNoToken) {
      tokens.push_back(text.substr(start, char_start - start));
      start = kNoToken;
    }
  }
  if (start != kNoToken) {
    tokens.push_back(text.substr(start));
  }
  return tokens;
}

bool is_short_digit_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxNumericTokenBytes && text::all_ascii_digits(token);
}

// Every caller checks the token with is_short_digit_token first, so it holds one to four ASCII
// digits and the value stays at most 9999.
std::uint32_t digits_value(std::string_view token) {
  std::uint32_t value = 0;
  for (const char c : token) {
    value = value * 10 + int_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// Two or three tokens of one to four digits each are required. Two must form a day and month in
// either order; three go to validate_date_three_parts, e.g. "15/01/2024" gives 15, 1 and 2024.
bool is_numeric_date(const std::vector<std::string_view>& tokens) {
  if (tokens.size() < kMinNumericDateTokens || tokens.size() > kMaxNumericDateTokens ||
      !std::all_of(tokens.begin(), tokens.end(), is_short_digit_token)) {
    return false;
  }
  if (tokens.size() == 2) {
    return is_day_month(digits_value(tokens[0]), digits_value(tokens[1]));
  }
  return validate_date_three_parts(
      {digits_value(tokens[0]), digits_value(tokens[1]), digits_value(tokens[2])},
      {tokens[0], tokens[1], tokens[2]});
}

// The year, month and day of a date written with the characters for them ("2024年1月15日"),
// which may be longer than a numeric date.
std::optional<std::vector<std::string_view>> year_month_day_parts(std::string_view text) {
  // The marks must come in this order, each after a non-empty part, with nothing after the last
  // one and a four-byte year, e.g. "2024年1月15日" gives "2024", "1", "15".
  constexpr std::array<std::string_view, 3> kMarks = {"年", "月", "日"};
  std::vector<std::string_view> parts;
  for (const std::string_view mark : kMarks) {
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos || at == 0) {
      return std::nullopt;
    }
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + mark.size());
  }
  if (!text.empty() || parts.front().size() != kYearTokenBytes) {
    return std::nullopt;
  }
  return parts;
}

bool has_month_name(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  const auto starts_with_month =
      std::any_of(kMonthTokens.begin(), kMonthTokens.end(),
                  [&](std::string_view m) { return lower.starts_with(m); });
  // The text must begin with a month token or a digit and then contain a month token anywhere, so
  // "15 Jan" and "Jan 15" pass while "Total Jan" fails. Callers guarantee at least three bytes, so
  // front() has a character to read.
  if (!starts_with_month && !text::is_ascii_digit(text.front())) {
    return false;
  }
  return std::any_of(kMonthTokens.begin(), kMonthTokens.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

// The length of the run of `c` at the start of `text`.
std::size_t run_length(std::string_view text, char c) {
  const std::size_t end = text.find_first_not_of(c);
  return end == std::string_view::npos ? text.size() : end;
}

// The ASCII digits at `at`, at most `most`; moves `at` past them.
std::size_t take_digits(std::string_view text, std::size_t& at, std::size_t most) {
  const std::size_t start = at;
  while (at < text.size() && at - start < most && text::is_ascii_digit(text[at])) {
    ++at;
  }
  return at - start;
}

// The characters at `at` that pass `test`; moves `at` past them.
template <typename Test>
std::size_t take_chars(std::string_view text, std::size_t& at, Test test) {
  std::size_t count = 0;
  while (at < text.size()) {
    std::size_t next = at;
    if (!test(unicode::next_char(text, next))) {
      break;
    }
    at = next;
    ++count;
  }
  return count;
}

// Whether `text` has the shape of `pattern`, field by field: a run of one or two 'M' is a month's
// number, a longer one its name.
bool has_pattern_shape(std::string_view text, std::string_view pattern) {
  // A 'y' run needs exactly that many digits, 'd' and 'M' runs take one or two, and a space takes
  // one or more white space characters; any other pattern character must appear literally. For
  // example, "dd/MM/yyyy" on "5/01/2024" takes "5", '/', "01", '/', "2024" and ends exactly at the
  // text's end.
  std::size_t at = 0;
  while (!pattern.empty()) {
    const char field = pattern.front();
    const std::size_t run =
        field == 'd' || field == 'M' || field == 'y' ? run_length(pattern, field) : 1;
    pattern.remove_prefix(run);
    // The name needs at least three letters but has no upper limit, so "MMM" accepts "January" as
    // well as "Jan".
    if (field == 'M' && run >= kMinMonthNameRun) {
      if (take_chars(text, at, unicode::is_alphabetic) < kMinMonthWordChars) {
        return false;
      }
    } else if (field == 'd' || field == 'M') {
      if (take_digits(text, at, kMaxDayMonthDigits) == 0) {
        return false;
      }
    } else if (field == 'y') {
      if (take_digits(text, at, run) != run) {
        return false;
      }
    } else if (field == ' ') {
      if (take_chars(text, at, unicode::is_white_space) == 0) {
        return false;
      }
    } else if (at < text.size() && text[at] == field) {
      ++at;
    } else {
      return false;
    }
  }
  // Text left over after the pattern is used up fails the shape.
  return at == text.size();
}

}  // namespace

bool looks_like_amount(std::string_view text) {
  // Decorations are removed anywhere in the text, not only at its edges, so "$ 1 234.56" becomes
  // "1234.56".
  std::string t = without_chars(unicode::trim(text), kAmountDecorations);
  if (t.empty()) {
    return false;
  }
  // Trailing marks other than digits, dots and commas are dropped, e.g. the "-" of "100-" or a
  // "CR" suffix.
  while (!t.empty() && !text::is_ascii_digit(t.back()) && t.back() != ',' && t.back() != '.') {
    t.pop_back();
  }
  if (t.empty()) {
    return false;
  }
  const std::string c = without_chars(t, kAmountSignMarks);
  if (!text::has_ascii_digit(c)) {
    return false;
  }
  const auto dots = int_cast<std::size_t>(std::count(c.begin(), c.end(), '.'));
  const auto commas = int_cast<std::size_t>(std::count(c.begin(), c.end(), ','));
  // Every remaining character is a digit, dot or comma once the check below passes, so this is the
  // digit count.
  const std::size_t digits = c.size() - dots - commas;
  if (!std::all_of(c.begin(), c.end(),
                   [](char ch) { return text::is_ascii_digit(ch) || ch == '.' || ch == ','; })) {
    return false;
  }
  if (digits > kMaxAmountDigits) {
    return false;
  }
  // Without a dot, up to three commas and eight digits pass, e.g. "1,234,567". With a dot, at most
  // two digits may follow the last dot, e.g. "1,234.56".
  if (dots == 0) {
    if (commas <= kMaxAmountCommas && digits <= kMaxPlainAmountDigits) {
      return true;
    }
  } else if (c.size() - 1 - c.rfind('.') <= kMaxDecimalPlaces) {
    return true;
  }
  // A decimal comma is tried last. It needs one comma with at most two digits after it and at most
  // three dots. For example, "1.234,56" fails above with six characters after its dot but passes
  // here with two after its comma.
  return commas == 1 && dots <= kMaxDecimalCommaDots &&
         c.size() - 1 - c.find(',') <= kMaxDecimalPlaces;
}

bool looks_like_date(std::string_view text) {
  const std::string_view t = unicode::trim(text);
  // A text without a space is one date. With a space it may be two dates side by side, or a single
  // date with words such as "15 Jan 2024".
  if (t.find(' ') == std::string_view::npos) {
    return looks_like_single_date(t);
  }
  const auto words = unicode::split_whitespace(t);
  if (words.size() == 2 && looks_like_single_date(words[0]) && looks_like_single_date(words[1])) {
    return true;
  }
  return looks_like_single_date(t);
}

bool looks_like_single_date(std::string_view text) {
  const std::string_view t = unicode::trim(text);
  // The mark form is checked before the byte limits, since its multibyte marks can exceed them:
  // "2024年12月31日" is 17 bytes against kMaxDateBytes of 15.
  if (const auto parts = year_month_day_parts(t)) {
    const auto& p = *parts;
    return std::all_of(p.begin(), p.end(), is_short_digit_token) &&
           in_range(digits_value(p[0]), kMinYear, kMaxYear) &&
           in_range(digits_value(p[1]), 1, kMaxMonth) && in_range(digits_value(p[2]), 1, kMaxDay);
  }
  if (t.size() < kMinDateBytes || t.size() > kMaxDateBytes || !text::has_ascii_digit(t)) {
    return false;
  }
  return is_numeric_date(alphanumeric_tokens(t)) || has_month_name(t);
}

bool has_date_shape(std::string_view text, std::span<const std::string> patterns) {
  const std::string_view t = unicode::trim(text);
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return has_pattern_shape(t, pattern); });
}

bool validate_date_three_parts(const std::array<std::uint32_t, 3>& numbers,
                               const std::array<std::string_view, 3>& tokens) {
  // The first token of exactly four bytes is taken as the year and must lie in 1900 to 2100.
  const auto year = std::find_if(tokens.begin(), tokens.end(), [](std::string_view token) {
    return token.size() == kYearTokenBytes;
  });
  if (year != tokens.end()) {
    const auto year_index = int_cast<std::size_t>(year - tokens.begin());
    if (!in_range(numbers[year_index], kMinYear, kMaxYear)) {
      return false;
    }
    // The other two numbers keep their order: with the year at index 0 they are numbers 1 and 2,
    // at 1 they are 0 and 2, at 2 they are 0 and 1. For example, "2024-01-15" gives 1 and 15,
    // which pass as month and day.
    const std::uint32_t x = numbers[year_index == 0 ? 1 : 0];
    const std::uint32_t y = numbers[year_index == 2 ? 1 : 2];
    return is_day_month(x, y);
  }
  // Without a four-digit token, a two-digit year is accepted last (day-month-year or
  // month-day-year) or first (year-month-day), e.g. 15, 1, 24 passes as day, month, year.
  const auto [a0, a1, a2] = numbers;
  return (in_range(a0, 1, kMaxDay) && in_range(a1, 1, kMaxMonth) && a2 <= kMaxTwoDigitYear) ||
         (in_range(a0, 1, kMaxMonth) && in_range(a1, 1, kMaxDay) && a2 <= kMaxTwoDigitYear) ||
         (a0 <= kMaxTwoDigitYear && in_range(a1, 1, kMaxMonth) && in_range(a2, 1, kMaxDay));
}

}  // namespace corvelle::parser::table
