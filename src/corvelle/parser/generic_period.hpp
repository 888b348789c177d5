#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/transaction/normalizer.hpp"

// What the first pages of a statement say about its dates: the period and the year.
namespace corvelle::parser::generic {

// The two dates of the statement period, as printed.
struct StatementPeriod {
  std::string start;
  std::string end;
  // Set when the dates are printed with their years and these are consecutive.
  std::optional<transaction::normalizer::YearBoundary> boundary;

  friend bool operator==(const StatementPeriod&, const StatementPeriod&) = default;
};

// The first line of `page` that holds a date, one of the configuration's period separators (or
// "through") and another date, read in the configuration's date formats; a separator of letters
// counts in any letter case but not inside a word, "-" only between spaces.
std::optional<StatementPeriod> read_period(const layout::PageLayout& page,
                                           const ParserConfig& config);

// The statement's year from the first two pages, with the New Year boundary of the line it stands
// on when that line shows two consecutive years with the month of the earlier one.
struct StatementYear {
  std::optional<std::int32_t> year;
  std::optional<transaction::normalizer::YearBoundary> boundary;
};

// The year of a date, or of a number beside a month name, wins over a two-digit year at the end
// of a numeric date, which wins over any bare four-digit number from 2000 to 2099; each kind is
// looked for on both pages before the next.
StatementYear read_statement_year(std::span<const layout::PageLayout> pages,
                                  const ParserConfig& config);

}  // namespace corvelle::parser::generic
