#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Shape tests for the texts of table cells: they tell whether a text looks like an amount or a
// date, without parsing it.
namespace corvelle::parser::table {

// True when the text has the shape of an amount: at most 12 digits with group and decimal
// separators, signs, parentheses, currency marks and trailing letters (a CR marker, a code).
bool looks_like_amount(std::string_view text);

// True when the text is one date, or two dates separated by whitespace.
bool looks_like_date(std::string_view text);

// True when the text (3 to 15 bytes once trimmed) is one numeric date or one date with a month
// name, or a date written with the characters for year, month and day ("2024年1月15日").
bool looks_like_single_date(std::string_view text);

// True when the trimmed text has the shape of one of the date `patterns` ("dd.MM.yyyy",
// "d MMM yyyy": runs of 'd', 'M' and 'y' among literal characters) whatever its numbers say: one
// or two digits for a day or a month, as many digits as the run for a year, a word of three
// letters or more where the month's name goes, whitespace for a space. "32.01.2024",
// "15.13.2024" and "12 Foo 2024" have it, "Ref 2024" and "0800 123 4567" do not.
bool has_date_shape(std::string_view text, std::span<const std::string> patterns);

// True when three numbers read from all-digit tokens form a plausible date; a token of exactly 4
// bytes holds the year.
bool validate_date_three_parts(const std::array<std::uint32_t, 3>& numbers,
                               const std::array<std::string_view, 3>& tokens);

}  // namespace corvelle::parser::table
