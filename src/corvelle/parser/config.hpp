#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvelle/locale/types.hpp"
#include "corvelle/parser/account_section.hpp"

// What the statement parser needs to know about a statement's language, derived from a locale.
namespace corvelle::parser {

using locale::ColumnType;

// The table ends at a line whose upper-cased text holds one of the upper-cased keywords.
struct FooterKeyword {
  std::vector<std::string> keywords;

  friend bool operator==(const FooterKeyword&, const FooterKeyword&) = default;
};

// The table ends when the gap from the previous line exceeds `factor` typical line gaps.
struct GapJump {
  float factor = 0;

  friend bool operator==(const GapJump&, const GapJump&) = default;
};

// The table ends when the row loop's missing-row counter reaches `count`.
struct ConsecutiveMissing {
  std::string label;
  std::size_t count = 0;

  friend bool operator==(const ConsecutiveMissing&, const ConsecutiveMissing&) = default;
};

using StopRule = std::variant<FooterKeyword, GapJump, ConsecutiveMissing>;

// Where a header cell's text was read: only recognised text can have lost or misread letters.
enum class TextSource { TextLayer, Ocr };

// A header spread over two lines: all first keywords in one line, all second ones in the next.
struct MultiLineHeaderConfig {
  std::vector<std::string> first_line_keywords;
  std::vector<std::string> second_line_keywords;

  friend bool operator==(const MultiLineHeaderConfig&, const MultiLineHeaderConfig&) = default;
};

// A keyword pattern that opens an account section.
struct AccountPattern {
  std::vector<std::string> keywords;  // all must occur; an empty list matches every line
  std::string account_type;
  std::optional<std::pair<std::size_t, std::size_t>> number_length;  // bytes, min and max

  friend bool operator==(const AccountPattern&, const AccountPattern&) = default;
};

// The column types of one header line's cells.
struct HeaderCells {
  std::vector<std::optional<ColumnType>> types;  // one per cell; nothing for a cell naming none
  // The cells holding the amounts of a pair of side headings whose debits cannot be told from
  // its credits ("Amount(Cr)" twice), untyped in `types`; positions in ascending order.
  std::vector<std::size_t> unsided;

  friend bool operator==(const HeaderCells&, const HeaderCells&) = default;
};

struct ParserConfig {
  std::string locale_code;
  // Keyed by column type, so walks go in ColumnType order and ties are decided the same way on
  // every run.
  std::map<ColumnType, std::vector<std::string>> column_keywords;
  std::vector<StopRule> stop_rules;    // applied in order
  locale::NumberFormat number_format;  // negative patterns hold only their sign marks ("-", "()")
  std::vector<std::string> date_formats;  // in the order they are tried
  std::vector<ColumnType> required_columns;
  std::vector<std::string> period_separators;
  std::vector<AccountPattern> account_patterns;
  std::vector<std::string> section_markers;
  std::optional<MultiLineHeaderConfig> multi_line_header;
  locale::NoiseFilterKeywords noise_filters;
  std::vector<std::string> currency_words;  // units of headings beside signs and codes, upper-cased
  std::size_t min_header_matches = 0;       // typed header cells a line needs to be a table header
  std::size_t max_account_line_chunks = 0;  // longer lines are never account headings

  // The configuration of `locale`: a copy of what it needs, holding no reference to it.
  static ParserConfig from_locale(const locale::Locale& locale);

  // The column type a header cell names, tolerating lost or doubled spaces and stray punctuation,
  // and for OCR text also missing trailing letters and one misread letter; nothing when no
  // keyword fits. A cell naming one side together with an amount keyword is typed by its side;
  // a currency in parentheses, ASCII or full-width, after a heading ("Balance(EUR)",
  // "Amount(Rs)", "金额（元）") is passed over, and a side in them ("Amount(Dr)", "Amount (in)")
  // gives an amount heading that side; another word there ("Amount(FX)") names no column.
  std::optional<ColumnType> match_column_type(std::string_view text, TextSource source) const;

  // The column type of each cell of one header line, as match_column_type gives it, except for
  // pairs of side headings: a side in one cell's parentheses ("Amount(Cr)") gives the one other
  // cell of the same heading that holds amounts ("Amount", "Amount(Or)") the other side; a cell
  // naming no column ("Amount(VAT)") beside a pair marked on both cells changes nothing. Cells
  // whose sides cannot be told are left untyped and listed in `unsided`.
  HeaderCells match_header_cells(const std::vector<std::string>& texts, TextSource source) const;

  // The account section that a line's text opens by the first account pattern it matches;
  // nothing when no pattern matches.
  std::optional<hooks::AccountSectionInfo> match_account_pattern(std::string_view text) const;

  friend bool operator==(const ParserConfig&, const ParserConfig&) = default;
};

}  // namespace corvelle::parser
