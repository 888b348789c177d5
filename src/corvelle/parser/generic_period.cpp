#include "corvelle/parser/generic_period.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "corvelle/core/date.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/table_months.hpp"

namespace corvelle::parser::generic {

namespace {

using transaction::normalizer::YearBoundary;

constexpr std::string_view kTarget = "corvelle::parser::generic";

constexpr std::string_view kThrough = "through";  // a separator whatever the locale
constexpr std::size_t kMaxDateWords = 4;          // "Jan 15, 2024" and "15. März 2024" fit
constexpr std::size_t kMonthNameReach = 2;        // words between a year and its month name
constexpr std::size_t kYearPages = 2;             // the statement year is read from these pages
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;
constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kShortYearDigits = 2;
constexpr std::size_t kShortDateParts = 3;
// Two leap years: a date that reads the same with either as its year hint printed its own year.
constexpr std::int32_t kProbeYear = 1904;
constexpr std::int32_t kOtherProbeYear = 1908;
constexpr unsigned char kLastAscii = 0x7F;

bool is_ascii(char c) {
  return static_cast<unsigned char>(c) <= kLastAscii;
}

int digits_value(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

bool in_year_range(std::int32_t year) {
  return year >= kFirstYear && year <= kLastYear;
}

// `text` from its first ASCII letter or digit to the end, less trailing ASCII punctuation: a label
// glued to a date ("起止日期：2024-01-01", "(01/01/2024") and a closing mark drop off.
std::string_view date_candidate(std::string_view text) {
  const auto first = std::find_if(text.begin(), text.end(), text::is_ascii_alphanumeric);
  text.remove_prefix(static_cast<std::size_t>(first - text.begin()));
  while (!text.empty() && is_ascii(text.back()) && !text::is_ascii_alphanumeric(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A date text as read with the configuration's formats, and its date when it prints its year.
struct ReadDate {
  std::string text;
  std::optional<Date> dated;
};

std::optional<ReadDate> read_date(std::string_view candidate, const ParserConfig& config) {
  const std::string_view text = date_candidate(candidate);
  // Every date format reads a numeric day, month or year: a text without a digit is no date,
  // and most words of a page are none.
  if (std::none_of(text.begin(), text.end(), text::is_ascii_digit)) {
    return std::nullopt;
  }
  // With a year hint given, today plays no part.
  const Date today = *Date::from_ymd(kProbeYear, 1, 1);
  try {
    const Date one =
        transaction::normalizer::parse_date(text, config.date_formats, kProbeYear, today);
    const Date other =
        transaction::normalizer::parse_date(text, config.date_formats, kOtherProbeYear, today);
    return ReadDate{std::string(text), one == other ? std::optional<Date>(one) : std::nullopt};
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string join(std::span<const std::string_view> words) {
  std::string out;
  for (const std::string_view word : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out += word;
  }
  return out;
}

// The date that ends `text` (`from_end`) or begins it, of at most four words, longest first.
std::optional<ReadDate> date_at_edge(std::string_view text, bool from_end,
                                     const ParserConfig& config) {
  const auto words = unicode::split_whitespace(text);
  const std::span<const std::string_view> all(words);
  for (std::size_t count = std::min(words.size(), kMaxDateWords); count > 0; --count) {
    const auto part = from_end ? all.last(count) : all.first(count);
    if (auto date = read_date(join(part), config)) {
      return date;
    }
  }
  return std::nullopt;
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), text::ascii_lower);
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Whether the separator found between `before` and `after` (a space at either end of the line)
// stands apart: a word of letters not inside a word, another ASCII mark between white space.
bool stands_apart(std::string_view separator, char before, char after) {
  if (std::all_of(separator.begin(), separator.end(), text::is_ascii_letter)) {
    return !text::is_ascii_alphanumeric(before) && !text::is_ascii_alphanumeric(after);
  }
  if (std::all_of(separator.begin(), separator.end(), is_ascii)) {
    return is_blank(before) && is_blank(after);
  }
  return true;
}

// Where `separator` stands in `line` as a separator; letters compare in any letter case.
std::vector<std::size_t> separator_positions(std::string_view line, std::string_view separator) {
  std::vector<std::size_t> positions;
  if (separator.empty()) {
    return positions;
  }
  const std::string folded = ascii_lowered(line);
  const std::string key = ascii_lowered(separator);
  for (std::size_t at = folded.find(key); at != std::string::npos; at = folded.find(key, at + 1)) {
    const std::size_t end = at + key.size();
    const char before = at == 0 ? ' ' : line[at - 1];
    const char after = end == line.size() ? ' ' : line[end];
    if (stands_apart(separator, before, after)) {
      positions.push_back(at);
    }
  }
  return positions;
}

std::optional<StatementPeriod> period_on_line(std::string_view line, const ParserConfig& config) {
  std::vector<std::string_view> separators = {kThrough};
  separators.insert(separators.end(), config.period_separators.begin(),
                    config.period_separators.end());
  for (const std::string_view separator : separators) {
    for (const std::size_t at : separator_positions(line, separator)) {
      const auto start = date_at_edge(line.substr(0, at), true, config);
      if (!start) {
        continue;
      }
      const auto end = date_at_edge(line.substr(at + separator.size()), false, config);
      if (!end) {
        continue;
      }
      StatementPeriod period{start->text, end->text, std::nullopt};
      if (start->dated && end->dated && end->dated->year() == start->dated->year() + 1) {
        period.boundary = YearBoundary{start->dated->year(), start->dated->month(),
                                       start->dated->day(), end->dated->month(), end->dated->day()};
      }
      return period;
    }
  }
  return std::nullopt;
}

// A year of a date, or beside a month name, with that month when it is known.
struct DatedYear {
  std::int32_t year;
  std::optional<unsigned> month;
};

// The word with ASCII punctuation cut from both ends ("Jan." and "15," lose their marks).
std::string_view without_punctuation(std::string_view word) {
  const auto is_mark = [](char c) { return is_ascii(c) && !text::is_ascii_alphanumeric(c); };
  while (!word.empty() && is_mark(word.front())) {
    word.remove_prefix(1);
  }
  while (!word.empty() && is_mark(word.back())) {
    word.remove_suffix(1);
  }
  return word;
}

std::optional<unsigned> month_near(std::span<const std::string_view> words, std::size_t index) {
  const std::size_t first = index >= kMonthNameReach ? index - kMonthNameReach : 0;
  const std::size_t last = std::min(words.size() - 1, index + 1);
  for (std::size_t i = index; i-- > first;) {
    if (const auto month = table::month_of_name(without_punctuation(words[i]))) {
      return month;
    }
  }
  if (last > index) {
    return table::month_of_name(without_punctuation(words[last]));
  }
  return std::nullopt;
}

// The years that `line` prints in dates or beside month names, in reading order.
std::vector<DatedYear> dated_years(std::string_view line, const ParserConfig& config) {
  std::vector<DatedYear> years;
  const auto words = unicode::split_whitespace(line);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (const auto date = read_date(words[i], config); date && date->dated) {
      if (in_year_range(date->dated->year())) {
        years.push_back({date->dated->year(), date->dated->month()});
      }
      continue;
    }
    const std::string_view bare = without_punctuation(words[i]);
    if (bare.size() != kYearDigits || !text::all_ascii_digits(bare) ||
        !in_year_range(digits_value(bare))) {
      continue;
    }
    if (const auto month = month_near(words, i)) {
      years.push_back({digits_value(bare), month});
    }
  }
  return years;
}

// The New Year boundary a line shows: a year with its month and the year after it.
std::optional<YearBoundary> boundary_of(const std::vector<DatedYear>& years) {
  for (const DatedYear& earlier : years) {
    if (!earlier.month) {
      continue;
    }
    const bool next = std::any_of(years.begin(), years.end(), [&](const DatedYear& later) {
      return later.year == earlier.year + 1;
    });
    if (next) {
      return YearBoundary{earlier.year, *earlier.month};
    }
  }
  return std::nullopt;
}

// The parts of `text` between characters that are neither alphabetic nor numeric.
std::vector<std::string_view> alphanumeric_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t char_start = pos;
    const char32_t c = unicode::next_char(text, pos);
    if (!unicode::is_alphabetic(c) && !unicode::is_numeric(c)) {
      tokens.push_back(text.substr(start, char_start - start));
      start = pos;
    }
  }
  tokens.push_back(text.substr(start));
  return tokens;
}

std::optional<std::int32_t> bare_four_digit_year(std::string_view text) {
  for (const auto token : alphanumeric_tokens(text)) {
    if (token.size() == kYearDigits && text::all_ascii_digits(token) &&
        in_year_range(digits_value(token))) {
      return digits_value(token);
    }
  }
  return std::nullopt;
}

// The parts of `word` between "/" and "-" characters.
std::vector<std::string_view> date_parts(std::string_view word) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '/' || word[i] == '-') {
      parts.push_back(word.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(word.substr(start));
  return parts;
}

// A year written with two digits as the last part of a date such as 01/15/99.
std::optional<std::int32_t> two_digit_year(std::string_view text) {
  for (const auto word : unicode::split_whitespace(text)) {
    const auto parts = date_parts(word);
    if (parts.size() != kShortDateParts) {
      continue;
    }
    std::string_view last = parts[2];
    while (!last.empty() && !text::is_ascii_digit(last.front())) {
      last.remove_prefix(1);
    }
    while (!last.empty() && !text::is_ascii_digit(last.back())) {
      last.remove_suffix(1);
    }
    if (last.size() == kShortYearDigits && text::all_ascii_digits(last)) {
      return kFirstYear + digits_value(last);
    }
  }
  return std::nullopt;
}

StatementYear dated_statement_year(std::span<const layout::PageLayout> pages,
                                   const ParserConfig& config) {
  for (const auto& page : pages) {
    for (const auto& line : page.lines) {
      const std::string text = line.text();
      const auto years = dated_years(text, config);
      if (!years.empty()) {
        return StatementYear{years.front().year, boundary_of(years)};
      }
    }
  }
  return {};
}

}  // namespace

std::optional<StatementPeriod> read_period(const layout::PageLayout& page,
                                           const ParserConfig& config) {
  for (const auto& line : page.lines) {
    if (auto period = period_on_line(line.text(), config)) {
      return period;
    }
  }
  return std::nullopt;
}

StatementYear read_statement_year(std::span<const layout::PageLayout> pages,
                                  const ParserConfig& config) {
  const auto first_pages = pages.first(std::min(pages.size(), kYearPages));
  StatementYear found = dated_statement_year(first_pages, config);
  for (const auto reader : {two_digit_year, bare_four_digit_year}) {
    for (const auto& page : first_pages) {
      if (found.year) {
        break;
      }
      found.year = reader(page.full_text());
    }
  }
  if (found.year) {
    log::debug(kTarget, "Extracted statement year: {}", *found.year);
  }
  return found;
}

}  // namespace corvelle::parser::generic
