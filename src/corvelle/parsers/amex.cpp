/*
 * Supplies the American Express hooks: a name and fingerprint for detection, an en_US
 * configuration with the statement's own date formats, a header search and a table end test. The
 * table is found by a line holding the word DETAIL followed, within five lines, by a line that
 * reads only AMOUNT. The header is built from that Amount line, with AMOUNT as its single Amount
 * column. Column derivation is left to the generic code, and the table ends at the first line
 * holding one of the footer phrases.
 */
#include "corvelle/parsers/amex.hpp"

#include <array>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/registry.hpp"

namespace corvelle::parsers::amex {

namespace {

constexpr std::string_view kTarget = "corvelle::parsers::amex";

constexpr std::size_t kHeaderSearchLines = 5;  // lines below a detail line that may hold AMOUNT

// Each phrase is matched as a substring of the upper-cased line, so a longer line holding it, such
// as "TOTAL FEES AND INTEREST", also ends the table.
constexpr std::array<std::string_view, 8> kTableEndPhrases = {
    "TOTAL NEW CHARGES",
    "TOTAL FEES",
    "INFORMATION ON PAY OVER TIME",
    "INTEREST CHARGE",
    "ABOUT TRAILING INTEREST",
    "IMPORTANT NOTICES",
    "CLOSING DATE",
    "ACCOUNT ENDING",
};

constexpr std::string_view kDetail = "DETAIL";

// A heading such as "New Charges Detail" ends with the word; "Transaction Details" does not.
bool ends_with_detail_word(std::string_view upper) {
  // Comparing the last word catches "NEW CHARGES DETAIL" but not "TRANSACTION DETAILS".
  const auto words = unicode::split_whitespace(upper);
  return !words.empty() && words.back() == kDetail;
}

bool is_detail_line(std::string_view upper) {
  // `upper` must already be upper-cased. A line that starts with DETAIL counts even when the word
  // runs on, as in "DETAILS".
  return upper.starts_with(kDetail) || upper.find(" DETAIL ") != std::string_view::npos ||
         upper.find(" DETAIL\t") != std::string_view::npos || ends_with_detail_word(upper);
}

bool is_amount_line(const layout::VisualLine& line) {
  // The whole trimmed line must be the word, so "DATE AMOUNT" is not a match.
  return unicode::trim(unicode::to_upper(line.text())) == "AMOUNT";
}

}  // namespace

std::string_view AmexHooks::bank_id() const {
  return "amex_credit";
}

std::string_view AmexHooks::bank_name() const {
  return "American Express";
}

parser::detector::BankFingerprint AmexHooks::fingerprint() const {
  return parser::detector::BankFingerprint{
      {"American Express", "americanexpress"}, {"DATE", "AMOUNT"}, 1};
}

std::optional<parser::ParserConfig> AmexHooks::config() const {
  parser::ParserConfig config =
      parser::ParserConfig::from_locale(locale::registry::get_locale("en_US"));
  config.date_formats = {"MM/dd/yy", "MM/dd/yyyy", "MM/dd"};
  // The header carries only AMOUNT, so one matched heading word has to be enough.
  config.min_header_matches = 1;
  return config;
}

std::optional<parser::table::HeaderInfo> AmexHooks::locate_header(const layout::PageLayout& page,
                                                                  std::size_t start_line) const {
  const auto& lines = page.lines;
  for (std::size_t i = start_line; i < lines.size(); ++i) {
    if (!is_detail_line(unicode::to_upper(lines[i].text()))) {
      continue;
    }
    // Keeps the search on the page: on a page of 20 lines with a detail line at 17, `j` runs from
    // 18 to 19.
    const std::size_t last = std::min(lines.size() - 1, i + kHeaderSearchLines);
    for (std::size_t j = i + 1; j <= last; ++j) {
      if (is_amount_line(lines[j])) {
        log::debug(kTarget, "Amex: Found header at lines {}-{}", i, j);
        // The header sits at the Amount line `j`, not at the detail line. A detail line with no
        // Amount line in reach lets the outer loop go on to the next line.
        return parser::table::HeaderInfo::create(j, lines[j],
                                                 {{"AMOUNT", locale::ColumnType::Amount}});
      }
    }
  }
  log::debug(kTarget, "Amex: No header found on page {}", page.page_index);
  return std::nullopt;
}

std::optional<std::vector<parser::table::ColumnDef>> AmexHooks::derive_columns(
    const parser::table::HeaderInfo& /*header*/, const layout::PageLayout& /*page*/) const {
  return std::nullopt;
}

std::optional<bool> AmexHooks::is_table_end(const layout::VisualLine& line,
                                            const parser::table::ParseContext& /*context*/) const {
  const std::string upper = unicode::to_upper(line.text());
  for (const std::string_view phrase : kTableEndPhrases) {
    if (upper.find(phrase) != std::string::npos) {
      return true;
    }
  }
  // Whole-line equality, unlike the phrases above, so a line that merely mentions fees does not
  // end the table.
  if (unicode::trim(upper) == "FEES") {
    return true;
  }
  return std::nullopt;
}

bool AmexHooks::use_fallback_header_detection() const {
  return false;
}

}  // namespace corvelle::parsers::amex
