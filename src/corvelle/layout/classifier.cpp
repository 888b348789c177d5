/*
 * Labels each text chunk as a Date, an Amount or Other from its text alone, using a locale's month
 * names, currency symbols and number format. classify_chunks builds one MonthNameSet per call,
 * then tests each trimmed chunk first as a date and then as an amount, so text that passes both
 * tests is a Date. is_date routes by shape: slashes, hyphens and dotted digit groups go to the
 * numeric date test, and everything else goes to the month-name test. is_amount strips decorations
 * and signs, then checks the separators of the number that remains.
 */
#include "corvelle/layout/classifier.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/month_names.hpp"
#include "corvelle/layout/numbers.hpp"

namespace corvelle::layout::classifier {

namespace {

constexpr std::size_t kMinDateBytes = 3;
constexpr std::size_t kMaxDateBytes = 20;
constexpr std::size_t kMaxAmountBytes = 20;
constexpr std::size_t kMaxDottedDayMonthDigits = 2;
constexpr std::size_t kMaxMonthDateWords = 4;
constexpr std::size_t kMinCompactDateBytes = 4;  // "Jan5"
constexpr std::size_t kMaxCompactDateBytes = 6;  // "Sept15"
constexpr std::size_t kMinCompactMonthChars = 3;
constexpr std::size_t kMaxCompactMonthChars = 4;

constexpr std::uint32_t kMaxDay = 31;
constexpr std::uint32_t kMaxMonth = 12;
constexpr std::uint32_t kMinYear = 1900;
constexpr std::uint32_t kMaxYear = 2100;
// In a year-last date, "15/03/24" passes because 24 is below this limit.
constexpr std::uint32_t kTwoDigitYearLimit = 100;  // years below it are written with two digits

// clang-format off
// Signs of a negative amount besides the locale's patterns: hyphen-minus, en dash, em dash and
// minus sign.
constexpr std::array<std::string_view, 4> kMinusSigns = {"-", "–", "—", "−"};

// Marks around amounts that say nothing about the value: footnote stars, daggers, diamonds.
constexpr std::array<char32_t, 6> kAmountDecorations = {U' ', U'*', U'†', U'‡', U'◆', U'⧫'};
// clang-format on

bool is_ascii_digit(char32_t c) {
  // A char32_t overload for decoded characters, separate from the char test in text that the byte
  // counts use.
  return c >= U'0' && c <= U'9';
}

std::size_t count_ascii_digits(std::string_view text) {
  // Counts ASCII digit bytes, so a piece's byte size can be compared with it directly.
  return int_cast<std::size_t>(std::count_if(text.begin(), text.end(), text::is_ascii_digit));
}

bool in_range(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return value >= low && value <= high;
}

bool is_day_number(std::string_view text) {
  // No trimming here: callers pass words from split_whitespace or a remainder with no spaces.
  const auto value = parse_unsigned(text);
  return value && in_range(*value, 1, kMaxDay);
}

std::string_view without_trailing_commas(std::string_view text) {
  while (text.ends_with(',')) {
    text.remove_suffix(1);
  }
  return text;
}

// Two or three numeric pieces between '/', '-' or '.': day and month, or a full date with the
// year first or last.
bool is_numeric_date(std::string_view text) {
  // "15/03/2024" gives 15, 3 and 2024, which is year last. "2024-03-15" is year first.
  const auto pieces = text::split_at_any(text, "/-.");
  if (pieces.size() != 2 && pieces.size() != 3) {
    return false;
  }
  std::vector<std::uint32_t> numbers;
  for (const std::string_view raw : pieces) {
    const std::string_view piece = unicode::trim(raw);
    // Every piece must be at least half digits by bytes.
    if (piece.empty() || !text::has_ascii_digit(piece) ||
        count_ascii_digits(piece) < piece.size() / 2) {
      return false;
    }
    // A piece that passes the checks above but that parse_unsigned rejects is left out of numbers.
    // The count tested below can therefore be smaller than the piece count.
    if (const auto number = parse_unsigned(piece)) {
      numbers.push_back(*number);
    }
  }
  if (numbers.size() == 2) {
    // Either order of day and month passes as long as both are from 1 to 31, so "03/15" and
    // "15/03" are both dates.
    return in_range(numbers[0], 1, kMaxDay) && in_range(numbers[1], 1, kMaxDay);
  }
  if (numbers.size() == 3) {
    const auto [a, b, c] = std::array{numbers[0], numbers[1], numbers[2]};
    const bool year_first =
        in_range(a, kMinYear, kMaxYear) && in_range(b, 1, kMaxMonth) && in_range(c, 1, kMaxDay);
    const bool year_last = in_range(a, 1, kMaxDay) && in_range(b, 1, kMaxDay) &&
                           (in_range(c, kMinYear, kMaxYear) || c < kTwoDigitYearLimit);
    return year_first || year_last;
  }
  return false;
}

// "15.03" or "15.03.2024": digit groups only, short enough to be a day, month and year.
bool has_dotted_date_shape(std::string_view text) {
  // Rules out grouped numbers such as "1.234", whose second group is too long. "12.50" has the
  // shape but then fails the numeric test because 50 is above 31, whereas "12.05" passes both
  // tests and is a date.
  const auto pieces = text::split_at_any(text, ".");
  if (pieces.size() != 2 && pieces.size() != 3) {
    return false;
  }
  for (const std::string_view piece : pieces) {
    if (piece.empty() || count_ascii_digits(piece) != piece.size()) {
      return false;
    }
  }
  if (pieces[0].size() > kMaxDottedDayMonthDigits || pieces[1].size() > kMaxDottedDayMonthDigits) {
    return false;
  }
  // A third group must be a two- or four-digit year.
  return pieces.size() == 2 || pieces[2].size() == 2 || pieces[2].size() == 4;
}

// "Jan 15", "15 Jan 2024", "Jan 15, 2024" or the compact "Jan15".
bool is_month_date(std::string_view text, const MonthNameSet& months) {
  const auto words = unicode::split_whitespace(text);
  if (!words.empty() && words.size() <= kMaxMonthDateWords) {
    const bool has_month =
        std::any_of(words.begin(), words.end(), [&](auto w) { return months.contains(w); });
    const bool has_day = std::any_of(words.begin(), words.end(), [](auto w) {
      return is_day_number(without_trailing_commas(w));
    });
    if (has_month && has_day) {
      return true;
    }
  }
  // The compact form limits the total length in bytes but the month run in characters. "Sept15"
  // gives the run "Sept" and the rest "15".
  if (text.size() < kMinCompactDateBytes || text.size() > kMaxCompactDateBytes) {
    return false;
  }
  std::size_t run_end = 0;
  std::size_t run_chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!unicode::is_alphabetic(unicode::next_char(text, pos))) {
      break;
    }
    // run_end is the byte offset just past the last alphabetic character of the leading run.
    run_end = pos;
    ++run_chars;
  }
  const std::string_view rest = text.substr(run_end);
  return run_chars >= kMinCompactMonthChars && run_chars <= kMaxCompactMonthChars &&
         months.contains(text.substr(0, run_end)) && !rest.empty() && is_day_number(rest);
}

// `text` without its currency symbols and decorations.
std::string strip_amount_decorations(std::string_view text, const locale::Locale& locale) {
  const auto& symbols = locale.currency_symbols;
  std::string out;
  // Works on decoded characters, so multi-byte symbols match whole. Kept characters are copied as
  // their original bytes.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_char(text, pos);
    const bool drop = std::find(symbols.begin(), symbols.end(), c) != symbols.end() ||
                      std::find(kAmountDecorations.begin(), kAmountDecorations.end(), c) !=
                          kAmountDecorations.end();
    if (!drop) {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

// The number inside a negative sign: parentheses, a leading or trailing minus, or one of the
// locale's negative patterns; `text` itself when none applies.
std::string_view without_sign(std::string_view text, const locale::NumberFormat& format) {
  // Parentheses need at least one character inside, so "()" is left as it is. The inside is not
  // trimmed here; the number is trimmed later.
  if (text.starts_with('(') && text.ends_with(')') && unicode::count_chars(text) >= 3) {
    return text.substr(1, text.size() - 2);
  }
  // At most one sign is removed, and a leading minus is tried before a trailing one.
  for (const std::string_view minus : kMinusSigns) {
    if (text.starts_with(minus)) {
      return unicode::trim(text.substr(minus.size()));
    }
  }
  for (const std::string_view minus : kMinusSigns) {
    if (text.ends_with(minus)) {
      return unicode::trim(text.substr(0, text.size() - minus.size()));
    }
  }
  constexpr std::string_view kPlaceholder = "{n}";
  for (const std::string& pattern : format.negative_patterns) {
    const std::size_t at = pattern.find(kPlaceholder);
    // Patterns without the placeholder, or with it more than once, are skipped. A pattern "[{n}]"
    // splits into the prefix "[" and the suffix "]", so "[12.50]" gives "12.50".
    if (at == std::string::npos ||
        pattern.find(kPlaceholder, at + kPlaceholder.size()) != std::string::npos) {
      continue;
    }
    const std::string_view prefix = std::string_view(pattern).substr(0, at);
    const std::string_view suffix = std::string_view(pattern).substr(at + kPlaceholder.size());
    if (text.starts_with(prefix) && text.ends_with(suffix) &&
        text.size() > prefix.size() + suffix.size()) {
      return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    }
  }
  return text;
}

bool is_amount(std::string_view text, const locale::Locale& locale) {
  // The length limit applies to the raw text, before currency symbols and decorations are
  // stripped.
  if (text.empty() || text.size() > kMaxAmountBytes) {
    return false;
  }
  const std::string stripped = strip_amount_decorations(text, locale);
  if (stripped.empty()) {
    return false;
  }
  const auto& format = locale.number_format;
  const auto is_number_char = [&](char32_t c) {
    return is_ascii_digit(c) || c == format.decimal_separator || c == format.thousands_separator;
  };

  const std::string_view signless = without_sign(unicode::trim(stripped), format);
  // Trailing letters such as "CR" fall away.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < signless.size();) {
    if (is_number_char(unicode::next_char(signless, pos))) {
      end = pos;
    }
  }
  const std::string_view number = unicode::trim(signless.substr(0, end));
  if (number.empty()) {
    return false;
  }

  std::size_t decimal_separators = 0;
  std::size_t decimal_at = 0;
  std::optional<std::size_t> last_thousands_at;
  bool has_digit = false;
  // The decimal separator is tested before the thousands separator, so a character equal to both
  // counts as decimal. Group sizes are not checked, so "1,2,3" passes with a comma for thousands.
  for (std::size_t pos = 0; pos < number.size();) {
    const std::size_t at = pos;
    const char32_t c = unicode::next_char(number, pos);
    if (c == format.decimal_separator) {
      ++decimal_separators;
      decimal_at = at;
    } else if (c == format.thousands_separator) {
      last_thousands_at = at;
    } else if (is_ascii_digit(c)) {
      has_digit = true;
    } else {
      return false;
    }
  }
  if (decimal_separators > 1 || !has_digit) {
    return false;
  }
  // With '.' for decimals and ',' for thousands, "1,234.56" passes, but "1.234,56" fails because
  // its thousands separator comes after the decimal one.
  return !(decimal_separators == 1 && last_thousands_at && *last_thousands_at > decimal_at);
}

}  // namespace

MonthNameSet::MonthNameSet(const locale::MonthNames& month_names) {
  // The month key is ignored; every name of every month is lowercased once, here.
  for (const auto& [month, names] : month_names) {
    for (const std::string& name : names) {
      lowered_.push_back(unicode::to_lower(name));
    }
  }
}

bool MonthNameSet::contains(std::string_view text) const {
  // "Jan," and " JAN" both become "jan". Locale names are looked up first, then the built-in list.
  const std::string word = unicode::to_lower(without_trailing_commas(unicode::trim(text)));
  return std::find(lowered_.begin(), lowered_.end(), word) != lowered_.end() ||
         is_builtin_month_name(word);
}

bool is_date(std::string_view text, const MonthNameSet& months) {
  // At least one ASCII digit is required, so a month name alone is never a date.
  if (text.size() < kMinDateBytes || text.size() > kMaxDateBytes || !text::has_ascii_digit(text)) {
    return false;
  }
  if (text.find_first_of("/-") != std::string_view::npos) {
    // The result of the numeric test is final for any text with '/' or '-'. For "Jan-15", the
    // piece "Jan" has no digit, so the text is not a date and the month-name test is never tried.
    return is_numeric_date(text);
  }
  // Text with a dot but without the dotted digit shape falls through to the month-name test, as
  // "Jan. 15" does.
  if (text.find('.') != std::string_view::npos && has_dotted_date_shape(text)) {
    return is_numeric_date(text);
  }
  return is_month_date(text, months);
}

void classify_chunks(std::vector<TextChunk>& chunks, const locale::Locale& locale) {
  const MonthNameSet months(locale.date_formats.month_names);
  for (TextChunk& chunk : chunks) {
    // Whitespace-only text is Other. Both tests see the trimmed text, while the chunk's own text
    // is left unchanged.
    const std::string_view text = unicode::trim(chunk.text);
    if (text.empty()) {
      chunk.kind = ChunkKind::Other;
    } else if (is_date(text, months)) {
      chunk.kind = ChunkKind::Date;
    } else if (is_amount(text, locale)) {
      chunk.kind = ChunkKind::Amount;
    } else {
      chunk.kind = ChunkKind::Other;
    }
  }
}

bool is_month_name(std::string_view text, const locale::MonthNames& month_names) {
  // Builds and lowercases a fresh MonthNameSet on every call.
  return MonthNameSet(month_names).contains(text);
}

}  // namespace corvelle::layout::classifier
