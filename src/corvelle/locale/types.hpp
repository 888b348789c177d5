#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the program knows about one language and region of bank statements. Keywords of columns,
// sections, table ends, noise lines and detection hints are stored upper-cased so they compare
// with upper-cased page text; period separators and month names keep their natural case.
namespace corvelle::locale {

// The order carries meaning: Date to ValueDate are the date types, Amount to Balance the amount
// types.
enum class ColumnType : std::uint8_t {
  Date,
  TransactionDate,
  PostDate,
  ValueDate,
  Description,
  Amount,
  Debit,
  Credit,
  Balance,
  CheckNumber,
  Reference,
  TransactionType,
  Other,
};

// The value name, as log lines print it ("TransactionDate").
std::string_view to_string(ColumnType type);
std::string debug(ColumnType type);

// Header words per column type, one list per type from Date to TransactionType; Other has none.
// The order inside a list decides ties in header cell matching.
struct ColumnTypeKeywords {
  std::vector<std::string> date;
  std::vector<std::string> transaction_date;
  std::vector<std::string> post_date;
  std::vector<std::string> value_date;
  std::vector<std::string> description;
  std::vector<std::string> amount;
  std::vector<std::string> debit;
  std::vector<std::string> credit;
  std::vector<std::string> balance;
  std::vector<std::string> check_number;
  std::vector<std::string> reference;
  std::vector<std::string> transaction_type;

  friend bool operator==(const ColumnTypeKeywords&, const ColumnTypeKeywords&) = default;
};

struct SectionMarkers {
  std::vector<std::string> section_start;  // headings that open a transaction section
  std::vector<std::string> section_end;    // closing-balance phrases

  friend bool operator==(const SectionMarkers&, const SectionMarkers&) = default;
};

struct AccountTypeKeywords {
  std::vector<std::string> checking;
  std::vector<std::string> savings;
  std::vector<std::string> credit_card;
  std::vector<std::string> business;

  friend bool operator==(const AccountTypeKeywords&, const AccountTypeKeywords&) = default;
};

struct NoiseFilterKeywords {
  std::vector<std::string> summary_lines;       // summary lines inside a table
  std::vector<std::string> legal_footer_lines;  // a description holding one is dropped
  std::vector<std::string> footnote_markers;    // a description starting with one is dropped
  // Subtotals and totals carried from page to page: a description holding one is no transaction.
  std::vector<std::string> running_totals;

  friend bool operator==(const NoiseFilterKeywords&, const NoiseFilterKeywords&) = default;
};

struct Keywords {
  ColumnTypeKeywords columns;
  SectionMarkers section_markers;
  AccountTypeKeywords account_types;
  std::vector<std::string> period_separators;   // between the two dates of a period ("through")
  std::vector<std::string> table_end_keywords;  // footer phrases that end a table
  NoiseFilterKeywords noise_filters;

  friend bool operator==(const Keywords&, const Keywords&) = default;
};

// Month number (1 to 12) to its names, the full name first, then its abbreviations.
using MonthNames = std::map<std::uint32_t, std::vector<std::string>>;

// Date patterns use runs of 'y', 'M' and 'd' mixed with literal characters ("dd.MM.yyyy").
struct DateFormats {
  std::string primary_format;
  std::vector<std::string> alternative_formats;  // tried after the primary one, in order
  MonthNames month_names;                        // empty for a locale without month names

  friend bool operator==(const DateFormats&, const DateFormats&) = default;
};

struct NumberFormat {
  std::vector<std::string> negative_patterns;  // "{n}" stands for the number: "-{n}", "({n})"
  char32_t thousands_separator = U',';
  char32_t decimal_separator = U'.';

  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

struct DetectionHints {
  std::vector<std::string> unique_keywords;  // typical of this locale alone
  std::vector<std::string> common_keywords;  // found in other locales too
  std::optional<std::string> extra_hint;
  bool day_first = false;  // numeric dates put the day before the month

  friend bool operator==(const DetectionHints&, const DetectionHints&) = default;
};

struct Locale {
  std::string code;  // language and region joined by an underscore ("en_US")
  std::string display_name;
  Keywords keywords;
  DateFormats date_formats;
  NumberFormat number_format;
  std::vector<char32_t> currency_symbols;  // the locale's own currency first; never empty
  // Words that name the currency in a heading's unit ("元" of "金额(元)"), upper-cased.
  std::vector<std::string> currency_words;
  DetectionHints detection_hints;

  friend bool operator==(const Locale&, const Locale&) = default;
};

// How locale detection chose; only MultiSignal and Fallback are ever produced.
enum class DetectionMethod : std::uint8_t {
  MultiSignal,
  BankId,
  Keywords,
  NumberFormat,
  DateFormat,
  Fallback,
};

std::string_view to_string(DetectionMethod method);
std::string debug(DetectionMethod method);

// The chosen locale's points per signal.
struct LocaleScores {
  float unique = 0;
  float common = 0;
  float currency = 0;
  float number = 0;
  float total = 0;

  friend bool operator==(const LocaleScores&, const LocaleScores&) = default;
};

struct LocaleDetection {
  std::string locale_code;
  float confidence = 0;  // 0 to 1; 0 on fallback
  bool fallback = false;
  DetectionMethod method = DetectionMethod::Fallback;
  std::optional<LocaleScores> scores;  // present exactly when method is MultiSignal

  friend bool operator==(const LocaleDetection&, const LocaleDetection&) = default;
};

}  // namespace corvelle::locale
