#include "corvelle/parser/generic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/detector.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/detector.hpp"
#include "corvelle/parser/generic_columns.hpp"
#include "corvelle/parser/generic_header.hpp"
#include "corvelle/parser/generic_rows.hpp"
#include "corvelle/parser/generic_sections.hpp"
#include "corvelle/parsers/amex.hpp"
#include "corvelle/transaction/builder.hpp"

namespace corvelle::parser::generic {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::string_view kParsersTarget = "corvelle::parsers";

constexpr std::string_view kPeriodSeparator = "through";
constexpr std::size_t kMaxPeriodDateBytes = 50;  // longer texts around the separator hold no date
constexpr std::size_t kYearPages = 2;            // the statement year is read from these pages
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;
constexpr std::size_t kYearDigits = 4;
constexpr std::size_t kShortYearDigits = 2;
constexpr std::size_t kShortDateParts = 3;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

int digits_value(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string debug_year(std::optional<std::int32_t> year) {
  return year ? fmt::format("Some({})", *year) : std::string("None");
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

std::optional<std::int32_t> four_digit_year(std::string_view text) {
  for (const auto token : alphanumeric_tokens(text)) {
    if (token.size() == kYearDigits && all_ascii_digits(token)) {
      const int value = digits_value(token);
      if (value >= kFirstYear && value <= kLastYear) {
        return value;
      }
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
    while (!last.empty() && !is_ascii_digit(last.front())) {
      last.remove_prefix(1);
    }
    while (!last.empty() && !is_ascii_digit(last.back())) {
      last.remove_suffix(1);
    }
    if (last.size() == kShortYearDigits && all_ascii_digits(last)) {
      return kFirstYear + digits_value(last);
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> statement_year(std::span<const layout::PageLayout> pages) {
  for (const auto& page : pages.first(std::min(pages.size(), kYearPages))) {
    const std::string text = page.full_text();
    auto year = four_digit_year(text);
    if (!year) {
      year = two_digit_year(text);
    }
    if (year) {
      log::debug(kTarget, "Extracted statement year: {}", *year);
      return year;
    }
  }
  return std::nullopt;
}

void read_period(const layout::PageLayout& first_page, transaction::StatementMetadata& metadata) {
  const std::string text = first_page.full_text();
  const std::size_t at = text.find(kPeriodSeparator);
  if (at == std::string::npos) {
    return;
  }
  auto start = GenericParser::find_date_in_text(std::string_view(text).substr(0, at));
  auto end =
      GenericParser::find_date_in_text(std::string_view(text).substr(at + kPeriodSeparator.size()));
  if (start && end) {
    metadata.period_start = std::move(start);
    metadata.period_end = std::move(end);
  }
}

transaction::Account new_account(std::string account_type, std::string account_number) {
  return transaction::Account{
      std::move(account_type), std::move(account_number), std::nullopt, std::nullopt, {}};
}

transaction::Account default_account() {
  return new_account("unknown", "");
}

// How a pass leaves the page: another pass from a line, or the page is done.
using PassResult = std::optional<std::size_t>;

// The accounts and rows gathered over the pages of one statement.
class PageWalk {
 public:
  PageWalk(const hooks::BankHooks* hooks, const ParserConfig& config,
           std::optional<std::int32_t> year)
      : hooks_(hooks), config_(config), year_(year) {}

  void walk(const layout::PageLayout& page) {
    log::debug(kTarget, "Processing page {}", std::uint64_t{page.page_index} + 1);
    PassResult next = 0;
    while (next) {
      next = pass(page, *next);
    }
  }

  std::vector<transaction::Account> close() {
    carried_columns_.reset();
    if (current_account_) {
      log::debug(kTarget, "Flushing last account '{}' with {} raw rows",
                 current_account_->account_type, raw_rows_.size());
      auto transactions = build();
      log::debug(kTarget, "Built {} transactions for last account", transactions.size());
      keep_if_not_empty(std::move(transactions));
    }
    if (accounts_.empty() && !raw_rows_.empty()) {
      auto account = default_account();
      account.transactions = build();
      accounts_.push_back(std::move(account));
    }
    return std::move(accounts_);
  }

 private:
  PassResult pass(const layout::PageLayout& page, std::size_t start) {
    const std::size_t count = page.lines.size();
    if (current_account_ && !carried_columns_) {
      const auto header = locate_header_after(page, start, hooks_, config_);
      for (std::size_t i = start; i < count && (!header || i < header->line_index); ++i) {
        if (auto section = detect_account_section(page.lines[i], hooks_, config_)) {
          start_section(*section);
          return i + 1;
        }
      }
      if (header) {
        auto columns = derive_columns(*header, page, hooks_, config_);
        return read_table(page, *header, std::move(columns));
      }
    }
    for (std::size_t i = start; i < count; ++i) {
      if (auto section = detect_account_section(page.lines[i], hooks_, config_)) {
        start_section(*section);
        return find_table(page, i + 1);
      }
    }
    if (carried_columns_) {
      auto result = parse_table_rows_with_end(page, 0, *carried_columns_, hooks_, config_, nullptr);
      append_rows(std::move(result.rows));
      if (!result.end_line) {
        return std::nullopt;
      }
      carried_columns_.reset();
      return *result.end_line + 1;
    }
    return find_table(page, start);
  }

  PassResult find_table(const layout::PageLayout& page, std::size_t from) {
    const auto header = locate_header_after(page, from, hooks_, config_);
    if (!header) {
      return std::nullopt;
    }
    auto columns = derive_columns(*header, page, hooks_, config_);
    if (!current_account_) {
      current_account_ = default_account();
    }
    return read_table(page, *header, std::move(columns));
  }

  PassResult read_table(const layout::PageLayout& page, const table::HeaderInfo& header,
                        std::vector<table::ColumnDef> columns) {
    auto result =
        parse_table_rows_with_end(page, header.line_index + 1, columns, hooks_, config_, &header);
    append_rows(std::move(result.rows));
    if (!result.end_line) {
      // The row loop's boundary moves stay in the carried list.
      carried_columns_ = std::move(columns);
      return std::nullopt;
    }
    return *result.end_line + 1;
  }

  void start_section(const hooks::AccountSectionInfo& section) {
    if (raw_rows_.empty()) {
      current_account_.reset();
    } else {
      if (current_account_) {
        keep_if_not_empty(build());
      }
      raw_rows_.clear();
    }
    carried_columns_.reset();
    current_account_ = new_account(section.account_type, section.account_number.value_or(""));
    log::debug(kTarget, "Started new account section: {}",
               debug(std::optional<std::string>(current_account_->account_type)));
  }

  // Closes the current account, keeping it only when it has transactions.
  void keep_if_not_empty(std::vector<transaction::Transaction> transactions) {
    if (!transactions.empty()) {
      current_account_->transactions = std::move(transactions);
      accounts_.push_back(std::move(*current_account_));
    }
    current_account_.reset();
  }

  std::vector<transaction::Transaction> build() const {
    return transaction::builder::build_transactions_with_year(raw_rows_, config_, year_);
  }

  void append_rows(std::vector<table::RawRow> rows) {
    raw_rows_.insert(raw_rows_.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
  }

  const hooks::BankHooks* hooks_;
  const ParserConfig& config_;
  std::optional<std::int32_t> year_;
  std::optional<transaction::Account> current_account_;
  std::vector<table::RawRow> raw_rows_;
  std::optional<std::vector<table::ColumnDef>> carried_columns_;
  std::vector<transaction::Account> accounts_;
};

hooks::HooksRegistry built_in_hooks() {
  hooks::HooksRegistry registry;
  registry.register_hooks(std::make_unique<parsers::amex::AmexHooks>());
  return registry;
}

}  // namespace

GenericParser::GenericParser() : GenericParser(built_in_hooks()) {}

GenericParser::GenericParser(hooks::HooksRegistry registry) : registry_(std::move(registry)) {
  log::info(kParsersTarget, "Registered {} bank hooks", registry_.bank_ids().size());
}

transaction::StatementData GenericParser::parse(std::span<const layout::PageLayout> pages) const {
  // Bank detection takes its pages as a vector.
  const std::vector<layout::PageLayout> page_list(pages.begin(), pages.end());
  const auto bank_id = detector::detect(registry_.fingerprints(), page_list);
  const hooks::BankHooks* hooks = bank_id ? registry_.get(*bank_id) : nullptr;

  std::optional<ParserConfig> bank_config = hooks ? hooks->config() : std::nullopt;
  const ParserConfig config = bank_config ? std::move(*bank_config)
                                          : ParserConfig::from_locale(locale::registry::get_locale(
                                                locale::detector::detect(pages).locale_code));

  transaction::StatementData data;
  data.metadata.bank_id = bank_id;
  if (hooks) {
    data.metadata.bank_name = std::string(hooks->bank_name());
  }
  data.metadata.total_pages = int_cast<std::uint32_t>(pages.size());
  if (!pages.empty()) {
    read_period(pages.front(), data.metadata);
  }

  const auto year = statement_year(pages);
  log::info(kTarget, "Statement year extracted: {}", debug_year(year));

  PageWalk walk(hooks, config, year);
  for (const auto& page : pages) {
    walk.walk(page);
  }
  data.accounts = walk.close();
  return data;
}

std::optional<std::string> GenericParser::find_date_in_text(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty() || trimmed.size() >= kMaxPeriodDateBytes) {
    return std::nullopt;
  }
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t feed = trimmed.find('\n'); feed != std::string_view::npos;
       feed = trimmed.find('\n', begin)) {
    lines.push_back(trimmed.substr(begin, feed - begin));
    begin = feed + 1;
  }
  lines.push_back(trimmed.substr(begin));
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::string_view candidate = unicode::trim(*line);
    if (std::any_of(candidate.begin(), candidate.end(), is_ascii_digit)) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

}  // namespace corvelle::parser::generic
