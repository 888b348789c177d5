/*
 * Turns the laid-out pages of one statement into accounts of transactions. parse picks a bank hook
 * set by detection and takes that set's configuration, or else one built from the locale detected
 * in the pages. It reads the statement period from the first page and the statement year from all
 * pages, then feeds every page in order to one PageWalk and closes it. PageWalk keeps the open
 * account, the raw rows gathered for it and, when a table runs to a page's end, that table's
 * columns, so the next page's rows are read against them from its first line. An account's rows
 * become transactions when another section starts or the walk closes.
 */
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
#include "corvelle/locale/detector.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/detector.hpp"
#include "corvelle/parser/generic_columns.hpp"
#include "corvelle/parser/generic_header.hpp"
#include "corvelle/parser/generic_period.hpp"
#include "corvelle/parser/generic_rows.hpp"
#include "corvelle/parser/generic_sections.hpp"
#include "corvelle/parsers/amex.hpp"
#include "corvelle/transaction/builder.hpp"

namespace corvelle::parser::generic {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::string_view kParsersTarget = "corvelle::parsers";

// Renders an optional year as "Some(n)" or "None" for the log line.
std::string debug_year(std::optional<std::int32_t> year) {
  return year ? fmt::format("Some({})", *year) : std::string("None");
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
           std::optional<std::int32_t> year,
           std::optional<transaction::normalizer::YearBoundary> boundary)
      : hooks_(hooks), config_(config), year_(year), boundary_(boundary) {}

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
      // Rows are only ever gathered for an open account, so these are the last account's, which
      // has just built no transaction from them: building them again would only warn again.
      accounts_.push_back(default_account());
    }
    return std::move(accounts_);
  }

 private:
  PassResult pass(const layout::PageLayout& page, std::size_t start) {
    const std::size_t count = page.lines.size();
    // With an account open and no table carried over, only a section heading above the page's next
    // header opens a new section first. Otherwise that table is read for the open account.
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
    // This is reached with no account open, with a table carried over, or with no header left. A
    // section heading anywhere from start on is acted on before any carried rows are read, and the
    // new section's table is looked for below it.
    for (std::size_t i = start; i < count; ++i) {
      if (auto section = detect_account_section(page.lines[i], hooks_, config_)) {
        start_section(*section);
        return find_table(page, i + 1);
      }
    }
    if (carried_columns_) {
      // Carried rows are read from the page's first line, as the continuation of the previous
      // page's table. With no end line the columns stay carried to the next page.
      auto result = parse_table_rows_with_end(page, 0, *carried_columns_, hooks_, config_, nullptr);
      append_rows(std::move(result.rows));
      if (!result.end_line) {
        return std::nullopt;
      }
      // The line that ended the table may be a heading repeated below a letterhead, so the next
      // pass looks for a header from that line on; with the list dropped, that pass reads from
      // a header and moves on.
      carried_columns_.reset();
      return *result.end_line;
    }
    return find_table(page, start);
  }

  PassResult find_table(const layout::PageLayout& page, std::size_t from) {
    const auto header = locate_header_after(page, from, hooks_, config_);
    if (!header) {
      return std::nullopt;
    }
    auto columns = derive_columns(*header, page, hooks_, config_);
    // An account is opened as "unknown" only when a table is found and none is open, so rows are
    // never gathered without an account.
    if (!current_account_) {
      current_account_ = default_account();
    }
    return read_table(page, *header, std::move(columns));
  }

  PassResult read_table(const layout::PageLayout& page, const table::HeaderInfo& header,
                        std::vector<table::ColumnDef> columns) {
    auto result =
        parse_table_rows_with_end(page, header.line_index + 1, columns, hooks_, config_, &header);
    if (!header.unsided.empty()) {
      // Read only for where the table ends: a debit must never be read as a credit.
      log::warn(kTarget,
                "Rows of the table on page {} left out: the debits and credits under '{}' "
                "cannot be told apart",
                std::uint64_t{page.page_index} + 1, fmt::join(header.unsided, "', '"));
      // end_line may be nothing. That ends the page without carrying the columns, so the next page
      // looks for a header of its own.
      return result.end_line;
    }
    append_rows(std::move(result.rows));
    if (!result.end_line) {
      // The row loop's boundary moves stay in the carried list.
      carried_columns_ = std::move(columns);
      return std::nullopt;
    }
    // Rows are read from below the header, so the next pass still starts below it.
    return *result.end_line;
  }

  void start_section(const hooks::AccountSectionInfo& section) {
    // A section that gathered no rows is dropped unkept. Otherwise the open account is built and
    // kept only if it yields transactions, and the rows are cleared so none pass into the new
    // section.
    if (raw_rows_.empty()) {
      current_account_.reset();
    } else {
      if (current_account_) {
        keep_if_not_empty(build());
      }
      raw_rows_.clear();
    }
    carried_columns_.reset();
    // A section without a number gets an empty account number.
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
    // The account is reset in both cases, so after this call no account is open until a section or
    // a table opens one.
    current_account_.reset();
  }

  std::vector<transaction::Transaction> build() const {
    // Builds from every row gathered since the account opened, across pages. The boundary is the
    // period's when the first page gave one, else the one read with the year.
    return transaction::builder::build_transactions_with_year(raw_rows_, config_, year_, boundary_);
  }

  void append_rows(std::vector<table::RawRow> rows) {
    raw_rows_.insert(raw_rows_.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
  }

  const hooks::BankHooks* hooks_;
  // The configuration is held by reference, so it must outlive the walk; parse keeps it as a local
  // beside the walk.
  const ParserConfig& config_;
  std::optional<std::int32_t> year_;
  std::optional<transaction::normalizer::YearBoundary> boundary_;
  std::optional<transaction::Account> current_account_;
  std::vector<table::RawRow> raw_rows_;
  // Set only when a table reaches a page's end without an end line. It is reset by a new section,
  // by that table ending on a later page and by close.
  std::optional<std::vector<table::ColumnDef>> carried_columns_;
  std::vector<transaction::Account> accounts_;
};

hooks::HooksRegistry built_in_hooks() {
  hooks::HooksRegistry registry;
  // The default registry holds the one built-in hook set registered here.
  registry.register_hooks(std::make_unique<parsers::amex::AmexHooks>());
  return registry;
}

}  // namespace

GenericParser::GenericParser() : GenericParser(built_in_hooks()) {}

GenericParser::GenericParser(hooks::HooksRegistry registry) : registry_(std::move(registry)) {
  log::info(kParsersTarget, "Registered {} bank hooks", registry_.bank_ids().size());
}

transaction::StatementData GenericParser::parse(std::span<const layout::PageLayout> pages) const {
  const auto bank_id = detector::detect(registry_.fingerprints(), pages);
  const hooks::BankHooks* hooks = bank_id ? registry_.get(*bank_id) : nullptr;

  // A hook set may return no configuration, in which case the locale detected from the pages
  // decides it, as it does when no set was detected.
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
  std::optional<transaction::normalizer::YearBoundary> boundary;
  if (!pages.empty()) {
    // The period is read from the first page only. Its year boundary wins over the one read with
    // the statement year.
    if (auto period = read_period(pages.front(), config)) {
      data.metadata.period_start = std::move(period->start);
      data.metadata.period_end = std::move(period->end);
      boundary = period->boundary;
    }
  }

  const auto year = read_statement_year(pages, config);
  log::info(kTarget, "Statement year extracted: {}", debug_year(year.year));

  // All pages share one walk, so an account and a table can continue across page breaks.
  PageWalk walk(hooks, config, year.year, boundary ? boundary : year.boundary);
  for (const auto& page : pages) {
    walk.walk(page);
  }
  data.accounts = walk.close();
  return data;
}

}  // namespace corvelle::parser::generic
