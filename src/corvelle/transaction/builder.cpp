#include "corvelle/transaction/builder.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/table_cells.hpp"
#include "corvelle/parser/table_months.hpp"
#include "corvelle/parser/table_rules.hpp"
#include "corvelle/transaction/normalizer.hpp"

namespace corvelle::transaction::builder {

namespace {

using locale::ColumnType;
using parser::ParserConfig;
using parser::table::RawRow;

constexpr std::string_view kTarget = "corvelle::transaction::builder";

// The four-digit years that count as a statement's year; 2000 is left out.
constexpr std::int32_t kFirstFullYear = 2001;
constexpr std::int32_t kLastFullYear = 2099;
constexpr std::int32_t kCentury = 2000;  // added to a two-digit year
constexpr std::int32_t kLastShortYear = 99;
constexpr std::size_t kFullYearBytes = 4;
constexpr std::size_t kShortYearBytes = 2;
constexpr std::size_t kShortDatePieces = 3;  // day, month and year
// A date cell shorter than this ('15 Jan') looks like a date without a separator.
constexpr std::size_t kShortDateBytes = 6;

// A whole text read as an optionally signed decimal integer ("+5", "-0", "24").
std::optional<std::int32_t> parse_i32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || !text::is_ascii_digit(text.front())) {
      return std::nullopt;
    }
  }
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The year printed in a row's date, four digits first, then a two-digit third part.
std::optional<std::int32_t> year_in_date(std::string_view date) {
  for (const std::string_view piece : text::split_at_any(date, " -/")) {
    if (piece.size() != kFullYearBytes) {
      continue;
    }
    const auto year = parse_i32(piece);
    if (year && *year >= kFirstFullYear && *year <= kLastFullYear) {
      log::debug(kTarget, "Found 4-digit year in row date: {}", *year);
      return year;
    }
  }
  const auto parts = text::split_at_any(date, "-/");
  if (parts.size() == kShortDatePieces) {
    const std::string_view last = unicode::trim(parts.back());
    if (last.size() == kShortYearBytes) {
      const auto short_year = parse_i32(last);
      if (short_year && *short_year >= 0 && *short_year <= kLastShortYear) {
        const std::int32_t year = kCentury + *short_year;
        log::debug(kTarget, "Found 2-digit year in row date: {} -> {}", *short_year, year);
        return year;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::int32_t> find_year_hint(std::span<const RawRow> rows) {
  for (const RawRow& row : rows) {
    if (const auto date = row.get_any_date()) {
      if (const auto year = year_in_date(*date)) {
        return year;
      }
    }
  }
  return std::nullopt;
}

const std::string* cell(const RawRow& row, ColumnType type) {
  const auto found = row.cells.find(type);
  return found == row.cells.end() ? nullptr : &found->second;
}

bool has_filled_cell(const RawRow& row, ColumnType type) {
  const std::string* text = cell(row, type);
  return text != nullptr && !unicode::trim(*text).empty();
}

std::optional<std::string> optional_cell(const RawRow& row, ColumnType type) {
  const std::string* text = cell(row, type);
  return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

std::optional<std::string> filled_cell(const RawRow& row, ColumnType type) {
  return has_filled_cell(row, type) ? optional_cell(row, type) : std::nullopt;
}

bool has_amount(const RawRow& row) {
  return has_filled_cell(row, ColumnType::Amount) || has_filled_cell(row, ColumnType::Debit) ||
         has_filled_cell(row, ColumnType::Credit);
}

bool looks_like_date(std::string_view date) {
  const bool has_digit = date.find_first_of("0123456789") != std::string_view::npos;
  return has_digit && (date.find_first_of("/-.") != std::string_view::npos ||
                       date.size() < kShortDateBytes || parser::table::contains_month_name(date));
}

bool is_complete(const RawRow& row, const std::optional<std::string>& date,
                 const ParserConfig& config) {
  for (const ColumnType type : config.required_columns) {
    const bool satisfied = type == ColumnType::Date ? date.has_value() : has_filled_cell(row, type);
    if (!satisfied) {
      return false;
    }
  }
  // A date with a date's shape but no date ("12 Foo 2024") starts its own entry all the same: it
  // is left out with a warning rather than taken into the entry above.
  return !date || looks_like_date(*date) ||
         parser::table::has_date_shape(*date, config.date_formats);
}

bool holds_amount(const PendingTransaction& pending) {
  return pending.amount || pending.debit || pending.credit;
}

// Dated lines whose entry takes its amount from a line below them, at least, before a table is
// read as one whose entries end at their amount line. One such line may be a stray; the real
// layouts of that kind show one on most days that have a multi-line first entry.
constexpr std::size_t kMinLateAmounts = 2;

// What a row is to the reading of where entries end.
enum class LineKind { RunningTotal, Dated, Amount, Description, Other };

LineKind line_kind(const RawRow& row, const ParserConfig& config) {
  if (parser::table::is_running_total(row, config.noise_filters.running_totals)) {
    return LineKind::RunningTotal;
  }
  const auto date = row.get_any_date();
  if (date) {
    return is_complete(row, date, config) ? LineKind::Dated : LineKind::Other;
  }
  if (has_amount(row)) {
    return LineKind::Amount;
  }
  return has_filled_cell(row, ColumnType::Description) ? LineKind::Description : LineKind::Other;
}

// What a description line finds below it before a dated line or the last row comes.
enum class Reach {
  Nothing,          // no amount: the line stays with its entry
  LastLine,         // an amount line that ends its entry
  LineWithDetails,  // an amount line with lines of its own entry printed under it
};

// For each row, what it reaches if it is a description line without a date. Carried- and
// brought-forward lines are passed through, since a page break may cut an entry.
std::vector<Reach> reaching_amounts(const std::vector<LineKind>& kinds) {
  std::vector<Reach> reaches(kinds.size(), Reach::Nothing);
  Reach below = Reach::Nothing;
  std::optional<std::size_t> next;  // the nearest row below, running totals passed over
  for (std::size_t i = kinds.size(); i-- > 0;) {
    if (kinds[i] == LineKind::Dated) {
      below = Reach::Nothing;
    } else if (kinds[i] == LineKind::Amount) {
      const bool details =
          next && kinds[*next] == LineKind::Description && reaches[*next] == Reach::Nothing;
      below = details ? Reach::LineWithDetails : Reach::LastLine;
    } else if (kinds[i] == LineKind::Description) {
      reaches[i] = below;
    }
    if (kinds[i] != LineKind::RunningTotal) {
      next = i;
    }
  }
  return reaches;
}

// What the rows show of where their entries end.
struct AmountLineEvidence {
  // Dated lines without an amount whose entry takes its amount from a line below.
  std::size_t late_amounts = 0;
  // A line under an amount line reaches no amount of its own: details or a reference printed
  // under the amount.
  bool lines_stay_below = false;
  // A line under the amount line that ended such a dated entry reaches one: the next entry.
  bool entries_begin_below = false;

  // Whether the lines after an amount line begin the next entry. A line staying under its amount
  // line is its own entry's; it speaks for the others only where no line is seen beginning an
  // entry under a finished one, since there a line under an amount line cannot be told from the
  // next entry's first line.
  bool ends_at_amount() const {
    return late_amounts >= kMinLateAmounts && (!lines_stay_below || entries_begin_below);
  }
};

AmountLineEvidence amount_line_evidence(std::span<const RawRow> rows,
                                        const std::vector<LineKind>& kinds,
                                        const std::vector<Reach>& reaches) {
  AmountLineEvidence evidence;
  bool awaits_amount = false;      // the last dated line has a description and no amount yet
  bool after_amount = false;       // the last line, running totals passed through, had an amount
  bool after_late_amount = false;  // and ended the entry of a dated line awaiting it
  for (std::size_t i = 0; i < rows.size(); ++i) {
    switch (kinds[i]) {
      case LineKind::Dated:
        after_amount = has_amount(rows[i]);
        after_late_amount = false;
        awaits_amount = !after_amount && has_filled_cell(rows[i], ColumnType::Description);
        break;
      case LineKind::Amount:
        evidence.late_amounts += awaits_amount ? 1 : 0;
        after_late_amount = awaits_amount;
        awaits_amount = false;
        after_amount = true;
        break;
      case LineKind::Description:
        if (after_amount && reaches[i] == Reach::Nothing) {
          evidence.lines_stay_below = true;
        } else if (after_late_amount) {
          evidence.entries_begin_below = true;
        }
        after_amount = after_late_amount = false;
        break;
      case LineKind::RunningTotal:
      case LineKind::Other:
        break;
    }
  }
  return evidence;
}

void trace_row(const RawRow& row, bool is_new) {
  if (!log::enabled(log::Level::Trace, kTarget)) {
    return;
  }
  auto post_date = filled_cell(row, ColumnType::PostDate);
  if (!post_date) {
    post_date = filled_cell(row, ColumnType::Date);
  }
  log::trace(
      kTarget,
      "Row {}: is_new={}, post_date={}, trans_date={}, desc={}, amount={}, debit={}, "
      "credit={}, balance={}",
      row.row_index, is_new, debug(post_date), debug(filled_cell(row, ColumnType::TransactionDate)),
      debug(optional_cell(row, ColumnType::Description)),
      debug(optional_cell(row, ColumnType::Amount)), debug(optional_cell(row, ColumnType::Debit)),
      debug(optional_cell(row, ColumnType::Credit)),
      debug(optional_cell(row, ColumnType::Balance)));
}

void take_if_absent(std::optional<std::string>& field, const RawRow& row, ColumnType type) {
  if (!field) {
    field = optional_cell(row, type);
  }
}

bool is_footer_noise(std::string_view description, const locale::NoiseFilterKeywords& filters) {
  const std::string_view trimmed = unicode::trim(description);
  const std::string upper = unicode::to_upper(trimmed);
  const std::string compact_upper = unicode::without_white_space(upper);
  for (const std::string& line : filters.legal_footer_lines) {
    const std::string line_upper = unicode::to_upper(line);
    if (upper.find(line_upper) != std::string::npos) {
      return true;
    }
    const std::string compact_line = unicode::without_white_space(line_upper);
    if (!compact_line.empty() && compact_upper.find(compact_line) != std::string::npos) {
      return true;
    }
  }
  for (const std::string& marker : filters.footnote_markers) {
    if (trimmed.starts_with(marker)) {
      return true;
    }
  }
  return false;
}

bool is_private_use(char32_t c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
         (c >= 0x100000 && c <= 0x10FFFD);
}

// Icon glyphs dropped, whitespace runs collapsed to single spaces, no space at either end.
std::string clean_description(std::string_view text) {
  std::string spaced;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_char(text, pos);
    unicode::append_utf8(spaced, is_private_use(c) ? U' ' : c);
  }
  std::string out;
  for (const std::string_view piece : unicode::split_whitespace(spaced)) {
    if (!out.empty()) {
      out += ' ';
    }
    out += piece;
  }
  return out;
}

std::optional<Decimal> read_amount(const std::optional<std::string>& text,
                                   const locale::NumberFormat& number_format) {
  if (!text) {
    return std::nullopt;
  }
  try {
    return normalizer::parse_amount(*text, number_format);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<Date> read_date(const std::string& text, const ParserConfig& config,
                              std::optional<std::int32_t> year_hint, std::optional<Date> today,
                              std::optional<normalizer::YearBoundary> boundary) {
  try {
    return normalizer::parse_date(text, config.date_formats, year_hint,
                                  today ? *today : Date::today_local(), boundary);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<Transaction> finalize(PendingTransaction pending, const ParserConfig& config,
                                    std::optional<std::int32_t> year_hint,
                                    std::optional<Date> today,
                                    std::optional<normalizer::YearBoundary> boundary) {
  if (is_footer_noise(pending.description, config.noise_filters)) {
    log::trace(kTarget, "Skipping footer noise transaction: {}", debug(pending.description));
    return std::nullopt;
  }
  const std::optional<Date> date = read_date(pending.date, config, year_hint, today, boundary);
  std::optional<Decimal> amount = read_amount(pending.amount, config.number_format);
  if (!amount) {
    if (const auto debit = read_amount(pending.debit, config.number_format)) {
      amount = -debit->abs();
    } else if (const auto credit = read_amount(pending.credit, config.number_format)) {
      amount = credit->abs();
    } else {
      return std::nullopt;
    }
  }
  if (!date) {
    // A transaction with its amount but a date that is none (31/02, or 13/07 read month first)
    // would be lost unseen; one with no date at all has nothing the user could look for.
    if (unicode::trim(pending.date).empty()) {
      return std::nullopt;
    }
    const std::uint64_t row = std::uint64_t{pending.row_index} + 1;
    const std::uint64_t page = std::uint64_t{pending.page} + 1;
    if (normalizer::names_a_missing_day(pending.date, config.date_formats)) {
      log::warn(kTarget, "Row {} on page {} left out: date '{}' is not a valid date (amount {})",
                row, page, pending.date, amount->to_string());
    } else {
      log::warn(kTarget,
                "Row {} on page {} left out: date '{}' is not a date in the formats of {} "
                "(amount {})",
                row, page, pending.date, config.locale_code, amount->to_string());
    }
    return std::nullopt;
  }
  return Transaction{
      .date = *date,
      .description = clean_description(pending.description),
      .amount = *amount,
      .balance = read_amount(pending.balance, config.number_format),
      .type = amount->is_negative() ? TransactionType::Debit : TransactionType::Credit,
      .page = pending.page + 1,
      .row_index = pending.row_index + 1,
      .row_indices = std::move(pending.row_indices),
  };
}

// The rows walked in order, at most one transaction pending at a time.
class Assembly {
 public:
  Assembly(const ParserConfig& config, std::optional<std::int32_t> year_hint,
           std::optional<Date> today, std::optional<normalizer::YearBoundary> boundary,
           bool ends_at_amount)
      : config_(config),
        year_hint_(year_hint),
        today_(today),
        boundary_(boundary),
        ends_at_amount_(ends_at_amount) {}

  // `reach`: what the row reaches if it is a description line without a date.
  void add(const RawRow& row, Reach reach) {
    const auto date = row.get_any_date();
    if (parser::table::is_running_total(row, config_.noise_filters.running_totals)) {
      // It neither becomes a transaction nor extends or ends one (a page break between carried-
      // and brought-forward lines may cut an entry); its date stands for the rows below it.
      log::trace(kTarget, "Row {}: running total, no transaction", row.row_index);
      if (date) {
        last_date_ = date;
      }
      after_total_ = true;
      return;
    }
    // A line that never reaches an amount of its own stays with the entry above. One that does
    // begins the next entry where entries end at their amount line, and under a running total
    // in any layout: an entry that holds its amount does not go on past a page's forward lines,
    // unless the amount line reached prints its details under it. That line opens its entry, so
    // the lines above it are the details of an entry cut by the page break.
    const bool begins_entry =
        (reach != Reach::Nothing && ends_at_amount_) || (reach == Reach::LastLine && after_total_);
    after_total_ = false;
    const bool is_new =
        is_complete(row, date, config_) ||
        (!date && (has_amount(row) || begins_entry) && (!pending_ || holds_amount(*pending_)));
    trace_row(row, is_new);
    if (is_new) {
      start(row, date);
    } else if (pending_) {
      extend(row);
    }
  }

  std::vector<Transaction> finish() {
    flush();
    return std::move(transactions_);
  }

 private:
  void flush() {
    if (pending_) {
      if (auto transaction =
              finalize(std::move(*pending_), config_, year_hint_, today_, boundary_)) {
        transactions_.push_back(std::move(*transaction));
      }
      pending_.reset();
    }
  }

  void start(const RawRow& row, const std::optional<std::string>& date) {
    flush();
    PendingTransaction pending;
    if (date) {
      pending.date = *date;
      last_date_ = date;
    } else if (last_date_) {
      pending.date = *last_date_;
      log::trace(kTarget, "Row {}: inherited date '{}'", row.row_index, *last_date_);
    }
    pending.description = description(row).value_or("");
    pending.amount = optional_cell(row, ColumnType::Amount);
    pending.debit = optional_cell(row, ColumnType::Debit);
    pending.credit = optional_cell(row, ColumnType::Credit);
    pending.balance = optional_cell(row, ColumnType::Balance);
    pending.row_indices = {row.row_index};
    pending.page = row.page;
    pending.row_index = row.row_index;
    pending_ = std::move(pending);
  }

  void extend(const RawRow& row) {
    PendingTransaction& pending = *pending_;
    pending.row_indices.push_back(row.row_index);
    if (const auto text = description(row)) {
      pending.description += ' ';
      pending.description += *text;
    }
    take_if_absent(pending.amount, row, ColumnType::Amount);
    take_if_absent(pending.debit, row, ColumnType::Debit);
    take_if_absent(pending.credit, row, ColumnType::Credit);
    take_if_absent(pending.balance, row, ColumnType::Balance);
  }

  // The row's description; where entries end at their amount, led by the lines passed over
  // above it.
  std::optional<std::string> description(const RawRow& row) const {
    auto text = optional_cell(row, ColumnType::Description);
    if (!ends_at_amount_ || row.lines_above.empty()) {
      return text;
    }
    std::string joined;
    for (const std::string& line : row.lines_above) {
      joined += joined.empty() ? "" : " ";
      joined += line;
    }
    return text ? joined + ' ' + *text : joined;
  }

  const ParserConfig& config_;
  std::optional<std::int32_t> year_hint_;
  std::optional<Date> today_;
  std::optional<normalizer::YearBoundary> boundary_;
  bool ends_at_amount_;
  bool after_total_ = false;  // the last row was a running total
  std::optional<PendingTransaction> pending_;
  std::optional<std::string> last_date_;
  std::vector<Transaction> transactions_;
};

std::string debug_year(std::optional<std::int32_t> year) {
  return year ? fmt::format("Some({})", *year) : std::string("None");
}

std::vector<Transaction> build(std::span<const RawRow> rows, const ParserConfig& config,
                               std::optional<std::int32_t> statement_year,
                               std::optional<Date> today,
                               std::optional<normalizer::YearBoundary> boundary) {
  if (rows.empty()) {
    return {};
  }
  const auto year_hint = statement_year ? statement_year : find_year_hint(rows);
  log::debug(kTarget, "Using year_hint: {} (statement_year: {})", debug_year(year_hint),
             debug_year(statement_year));
  std::vector<LineKind> kinds;
  kinds.reserve(rows.size());
  for (const RawRow& row : rows) {
    kinds.push_back(line_kind(row, config));
  }
  const std::vector<Reach> reaches = reaching_amounts(kinds);
  const AmountLineEvidence evidence = amount_line_evidence(rows, kinds, reaches);
  const bool ends_at_amount = evidence.ends_at_amount();
  if (ends_at_amount) {
    log::debug(kTarget, "Entries end at their amount line ({} dated rows take it from below)",
               evidence.late_amounts);
  }
  Assembly assembly(config, year_hint, today, boundary, ends_at_amount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    assembly.add(rows[i], reaches[i]);
  }
  auto transactions = assembly.finish();
  log::debug(kTarget, "Built {} transactions from {} rows", transactions.size(), rows.size());
  return transactions;
}

}  // namespace

std::vector<Transaction> build_transactions_with_year(
    std::span<const RawRow> rows, const ParserConfig& config,
    std::optional<std::int32_t> statement_year, std::optional<normalizer::YearBoundary> boundary) {
  return build(rows, config, statement_year, std::nullopt, boundary);
}

std::vector<Transaction> build_transactions_with_year(
    std::span<const RawRow> rows, const ParserConfig& config,
    std::optional<std::int32_t> statement_year, Date today,
    std::optional<normalizer::YearBoundary> boundary) {
  return build(rows, config, statement_year, today, boundary);
}

std::optional<Transaction> finalize_transaction(PendingTransaction pending,
                                                const ParserConfig& config,
                                                std::optional<std::int32_t> year_hint) {
  return finalize(std::move(pending), config, year_hint, std::nullopt, std::nullopt);
}

std::optional<Transaction> finalize_transaction(PendingTransaction pending,
                                                const ParserConfig& config,
                                                std::optional<std::int32_t> year_hint, Date today) {
  return finalize(std::move(pending), config, year_hint, today, std::nullopt);
}

}  // namespace corvelle::transaction::builder
