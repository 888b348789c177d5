#include "corvelle/parser/ocr_amounts.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/column_groups.hpp"

namespace corvelle::parser::ocr_amounts {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::ocr_amounts";
constexpr std::size_t kDecimalPlaces = 2;  // of every amount the built-in locales print
constexpr std::size_t kGroupDigits = 3;    // digits between two thousands separators

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// White space or a mark that OCR gives for a faint separator.
bool is_gap_char(char32_t c, const locale::NumberFormat& format) {
  return unicode::is_white_space(c) || c == U',' || c == U'.' || c == U':' || c == U';' ||
         c == U'\'' || c == format.thousands_separator || c == format.decimal_separator;
}

// A run of gap characters between two digits, [begin, end) in code points, and the digits that
// follow it up to the next non-digit.
struct Gap {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t group = 0;
  bool decimal_point = false;  // holds the locale's decimal separator
};

std::vector<Gap> gaps_of(const std::u32string& chars, const locale::NumberFormat& format) {
  std::vector<Gap> gaps;
  for (std::size_t i = 1; i < chars.size(); ++i) {
    if (!is_digit(chars[i - 1]) || !is_gap_char(chars[i], format)) {
      continue;
    }
    Gap gap{i, i, 0, false};
    while (gap.end < chars.size() && is_gap_char(chars[gap.end], format)) {
      gap.decimal_point = gap.decimal_point || chars[gap.end] == format.decimal_separator;
      ++gap.end;
    }
    while (gap.end + gap.group < chars.size() && is_digit(chars[gap.end + gap.group])) {
      ++gap.group;
    }
    if (gap.group > 0) {
      gaps.push_back(gap);
    }
    i = gap.end;
  }
  return gaps;
}

// True when a mark that is neither a digit, a letter, white space nor a separator-like mark stands
// between two digits ("4.406，74"): the amount parser would drop it and join the digits around it.
bool has_foreign_mark_among_digits(const std::u32string& chars,
                                   const locale::NumberFormat& format) {
  const auto first = std::find_if(chars.begin(), chars.end(), is_digit);
  const auto last = std::find_if(chars.rbegin(), chars.rend(), is_digit).base();
  return first < last && std::any_of(first, last, [&format](char32_t c) {
           return !is_digit(c) && !is_gap_char(c, format) && !unicode::is_alphabetic(c);
         });
}

AmountReading as_is(std::string_view text, GapReading reading) {
  return {reading, std::string(text)};
}

}  // namespace

AmountReading read_ocr_amount(std::string_view text, const locale::NumberFormat& format) {
  const std::u32string chars = unicode::decode(text);
  if (has_foreign_mark_among_digits(chars, format)) {
    return as_is(text, GapReading::Unreadable);
  }
  if (std::count(chars.begin(), chars.end(), format.decimal_separator) > 1) {
    return as_is(text, GapReading::Plain);
  }
  const std::vector<Gap> gaps = gaps_of(chars, format);
  const auto point =
      std::find_if(gaps.begin(), gaps.end(), [](const Gap& g) { return g.decimal_point; });
  const auto grouped = [](auto begin, auto end) {
    return std::all_of(begin, end, [](const Gap& g) { return g.group == kGroupDigits; });
  };
  if (point != gaps.end()) {
    std::size_t decimals = point->group;
    for (auto g = point + 1; g != gaps.end(); ++g) {
      decimals += g->group;
    }
    const bool plain =
        grouped(gaps.begin(), point) && (point + 1 == gaps.end() || decimals == kDecimalPlaces);
    return as_is(text, plain ? GapReading::Plain : GapReading::Unreadable);
  }
  if (gaps.empty()) {
    // Digits alone where the locale prints decimals: the separator vanished without a trace.
    const auto digits = std::count_if(chars.begin(), chars.end(), is_digit);
    return as_is(text, static_cast<std::size_t>(digits) > kDecimalPlaces ? GapReading::Unreadable
                                                                         : GapReading::Plain);
  }
  if (grouped(gaps.begin(), gaps.end())) {
    return as_is(text, GapReading::Plain);
  }
  const Gap& last = gaps.back();
  if (!grouped(gaps.begin(), gaps.end() - 1) || last.group != kDecimalPlaces) {
    return as_is(text, GapReading::Unreadable);
  }
  std::string mended;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i == last.begin) {
      unicode::append_utf8(mended, format.decimal_separator);
      i = last.end - 1;
    } else {
      unicode::append_utf8(mended, chars[i]);
    }
  }
  return {GapReading::Mended, std::move(mended)};
}

bool mend_amount_cells(table::RawRow& row, const locale::NumberFormat& format) {
  const std::uint64_t page = std::uint64_t{row.page} + 1;
  bool balance_unreadable = false;
  for (auto& [type, text] : row.cells) {
    if (!is_amount_type(type)) {
      continue;
    }
    AmountReading reading = read_ocr_amount(text, format);
    if (reading.reading == GapReading::Unreadable && type == locale::ColumnType::Balance) {
      // The balance is optional: the transaction stands without it.
      log::warn(kTarget,
                "Balance '{}' on page {} left out: it has digits apart that cannot be read", text,
                page);
      balance_unreadable = true;
      continue;
    }
    if (reading.reading == GapReading::Unreadable) {
      log::warn(kTarget,
                "Row on page {} left out: amount '{}' has digits apart that cannot be read", page,
                text);
      return false;
    }
    if (reading.reading == GapReading::Mended) {
      log::warn(kTarget, "Amount '{}' on page {} read as '{}': its decimal separator was misread",
                text, page, reading.text);
      text = std::move(reading.text);
    }
  }
  if (balance_unreadable) {
    row.cells.erase(locale::ColumnType::Balance);
  }
  return true;
}

}  // namespace corvelle::parser::ocr_amounts
