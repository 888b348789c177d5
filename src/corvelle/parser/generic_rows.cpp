/*
 * Reads the data rows of one table on one page, line by line from a start line, until a hook, a
 * configured stop rule or too many failures in recovery mode ends it. Each line passes gates in
 * order: table end, hook skip, summary keyword, the horizontal span of the columns; then its words
 * are assigned to columns, `classify` labels the row and `apply` stores it or updates the recovery
 * bookkeeping in the shared parse context. Column boundaries belong to the caller by reference and
 * are moved when a line's chunks straddle them, so the caller's vector keeps the moved boundaries.
 * Anchors, seeded from the header and added from accepted rows, guide those moves.
 */
#include "corvelle/parser/generic_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/ocr_amounts.hpp"
#include "corvelle/parser/table_rows.hpp"
#include "corvelle/parser/table_rules.hpp"

namespace corvelle::parser::generic {

namespace {

using table::ColumnDef;
using table::RawRow;
using table::RowValidation;

constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::size_t kGapSamples = 10;  // line pairs from the start line that set the gap
constexpr std::size_t kMaxFailures = 3;  // failures in recovery mode that end the table

// For each header keyword, the first chunk of the header line containing it (case-insensitive)
// gives an x-range anchor for that column type; a keyword with no matching chunk adds nothing, and
// several keywords of one type add several anchors.
table::AnchorMap header_anchors(const table::HeaderInfo& header) {
  table::AnchorMap anchors;
  for (const auto& [keyword, type] : header.columns) {
    const std::string upper_keyword = unicode::to_upper(keyword);
    const auto& chunks = header.line.chunks;
    const auto chunk = std::find_if(chunks.begin(), chunks.end(), [&](const auto& c) {
      return unicode::to_upper(c.text).find(upper_keyword) != std::string::npos;
    });
    if (chunk != chunks.end()) {
      anchors[type].push_back(
          table::ColumnAnchor{chunk->bbox.x0, chunk->bbox.x1, type, table::AnchorSource::Header});
    }
  }
  return anchors;
}

// The mean positive gap between the centres of the first lines from `start`.
float typical_gap(const layout::PageLayout& page, std::size_t start) {
  float sum = 0.0f;
  std::size_t count = 0;
  // With centres 100, 112 and 124 below `start`, the gaps 12 and 12 average to 12; gaps of zero or
  // less, from lines at the same height or out of order, are left out, and 0 is returned when no
  // pair counts.
  for (std::size_t k = 0; k < kGapSamples; ++k) {
    const std::size_t below = start + k + 1;
    if (below >= page.lines.size()) {
      break;
    }
    const float gap = page.lines[below].center_y - page.lines[below - 1].center_y;
    if (gap > 0.0f) {
      sum += gap;
      ++count;
    }
  }
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// PassOver: a line before the table's first row that the table neither takes nor counts.
enum class Outcome { Accept, AcceptFirst, Continuation, Special, PassOver };

// One pass of the row loop over one page.
class TableRun {
 public:
  // Without a header the anchors start empty and fill only from accepted rows.
  TableRun(const layout::PageLayout& page, std::vector<ColumnDef>& columns,
           const hooks::BankHooks* hooks, const ParserConfig& config,
           const table::HeaderInfo* header)
      : page_(page), columns_(columns), hooks_(hooks), config_(config) {
    if (header != nullptr) {
      anchors_ = header_anchors(*header);
    }
  }

  TableRows run(std::size_t start_line) {
    // Computed once per run and kept in the context that the stop rules and hooks are given.
    context_.typical_gap = typical_gap(page_, start_line);
    // When the page runs out without an end, `end_line_` stays empty.
    for (std::size_t i = start_line; i < page_.lines.size(); ++i) {
      if (!handle_line(i)) {
        break;
      }
    }
    log::debug(kTarget, "Parsed {} rows from page {}", rows_.size(),
               std::uint64_t{page_.page_index} + 1);
    return TableRows{std::move(rows_), end_line_};
  }

 private:
  // False when the table ends at line `i`.
  bool handle_line(std::size_t i) {
    const layout::VisualLine& line = page_.lines[i];
    const std::string text = line.text();
    const float center_y = line.center_y;

    // The hook answers in three ways: true ends the table, false also forbids the configured stop
    // rules, and no value leaves the decision to the stop rules.
    const std::optional<bool> hook_end =
        hooks_ != nullptr ? hooks_->is_table_end(line, context_) : std::nullopt;
    if (hook_end.value_or(false) ||
        (!hook_end && table::stop_rule_fires(text, center_y, context_, config_.stop_rules))) {
      log::debug(kTarget, "Table ended at line {}", i);
      end_line_ = i;
      return false;
    }

    // Skipped and out-of-bounds lines still update `prev_y`, so the next line's vertical position
    // is measured from the last line seen.
    if (hooks_ != nullptr && hooks_->should_skip_line(line, context_).value_or(false)) {
      log::trace(kTarget, "Skipping line {} (hook): {}", i, text);
      context_.prev_y = center_y;
      return true;
    }

    // A summary keyword line enters recovery mode but does not itself raise `fail_count`; the
    // table ends here only when earlier failures already reached three.
    if (table::is_summary_line(text, config_.noise_filters.summary_lines)) {
      log::debug(kTarget, "Line {} is special row (keyword match): {}", i, text);
      context_.enter_recovery_mode();
      context_.prev_y = center_y;
      if (context_.in_recovery && context_.fail_count >= kMaxFailures) {
        log::debug(kTarget, "Table ended at line {} (recovery mode max failures)", i);
        end_line_ = i;
        return false;
      }
      return true;
    }

    // The span runs from the first column's start to the last column's end, so the columns are
    // taken as ordered left to right; with no columns, any chunk right of 0 is inside. One chunk
    // overlapping the span is enough.
    const float left = columns_.empty() ? 0.0f : columns_.front().x_start;
    const float right =
        columns_.empty() ? std::numeric_limits<float>::max() : columns_.back().x_end;
    const bool inside = std::any_of(line.chunks.begin(), line.chunks.end(), [&](const auto& c) {
      return c.bbox.x1 > left && c.bbox.x0 < right;
    });
    if (!inside) {
      log::trace(kTarget, "Line {} is outside table bounds ({:.1f}-{:.1f}), skipping: {}", i, left,
                 right, text);
      context_.prev_y = center_y;
      return true;
    }

    RawRow row = table::assign_words_to_columns(line, columns_, page_.page_index, row_counter_);
    // An empty row counts as a failure only in recovery mode; otherwise it is dropped without
    // effect.
    if (row.cells.empty()) {
      if (context_.in_recovery) {
        ++context_.fail_count;
        log::debug("corvelle::parser::table", "Recovery mode fail_count={}", context_.fail_count);
        if (context_.fail_count >= kMaxFailures) {
          log::debug(kTarget, "Table ended at line {} (recovery mode max failures on empty row)",
                     i);
          end_line_ = i;
          return false;
        }
      }
      context_.prev_y = center_y;
      return true;
    }

    const Outcome outcome = classify(i, line, text, row);
    // On OCR pages a row whose amount cells cannot be mended is dropped without counting as a
    // failure or ending the table; special rows skip the mending.
    if (page_.from_ocr && outcome != Outcome::Special &&
        !ocr_amounts::mend_amount_cells(row, config_.number_format)) {
      context_.prev_y = center_y;
      return true;
    }
    if (!apply(i, outcome, std::move(row))) {
      return false;
    }
    context_.prev_y = center_y;
    return true;
  }

  Outcome classify(std::size_t i, const layout::VisualLine& line, const std::string& text,
                   RawRow& row) {
    // A dateless total line is no row at all; a dated one opens a table as any dated line does,
    // and the transaction builder leaves it out.
    if (!row.get_any_date() && table::is_running_total(row, config_.noise_filters.running_totals)) {
      log::trace(kTarget, "Line {} is a running total, passed over: {}", i, text);
      // `emplace` replaces any list already gathered, so only the lines after the most recent
      // running total are kept.
      lines_after_total_.emplace();
      return Outcome::PassOver;
    }
    // Crossings take precedence: when there are any, the validation just computed is discarded and
    // the line is judged again on moved boundaries.
    const auto crossings = table::detect_boundary_crossings(line.chunks, columns_);
    const RowValidation validation = table::validate_data_row(row, config_.date_formats);
    // In recovery mode, or before the first row, a row must pass the stricter first-row test
    // instead of ordinary validation.
    const bool needs_first = context_.in_recovery || !first_row_seen_;

    if (!crossings.empty()) {
      return adjust(i, line, text, crossings, needs_first, row);
    }
    if (validation == RowValidation::TypeMismatch) {
      log::trace(kTarget, "Line {} type invalid ({}): {}", i, table::debug(validation), text);
      // A mistyped row can be a continuation only once a first row exists; before that it is
      // special.
      if (first_row_seen_ && table::is_continuation_candidate(row)) {
        log::trace(kTarget, "Line {} is continuation (type invalid): {}", i, text);
        return Outcome::Continuation;
      }
      return Outcome::Special;
    }
    if (validation != RowValidation::Valid) {
      return Outcome::Special;
    }
    if (!needs_first) {
      // In normal mode the continuation test comes first, so a valid-looking row that is a
      // continuation candidate never becomes a new row.
      if (table::is_continuation_candidate(row)) {
        log::trace(kTarget, "Line {} is continuation: {}", i, text);
        return Outcome::Continuation;
      }
      log::trace(kTarget, "Line {} is valid data row: {}", i, text);
      table::record_anchors_from_row(line.chunks, columns_, anchors_);
      return Outcome::Accept;
    }
    if (opens_table(row)) {
      log::trace(kTarget, "Line {} is valid first data row: {}", i, text);
      table::record_anchors_from_row(line.chunks, columns_, anchors_);
      return Outcome::AcceptFirst;
    }
    if (table::is_continuation_candidate(row)) {
      if (!first_row_seen_) {
        log::trace(kTarget, "Line {} passed over before the first row: {}", i, text);
        pass_over(row);
        return Outcome::PassOver;
      }
      log::trace(kTarget, "Line {} is continuation (in recovery): {}", i, text);
      return Outcome::Continuation;
    }
    log::debug(kTarget, "Line {} is special row (first row validation failed): {}", i, text);
    return Outcome::Special;
  }

  // Moves the boundaries the line's chunks straddle and judges the line again; `row` becomes the
  // row built with the moved boundaries. A line that stays special or is passed over takes its
  // moves back: a title or note across the columns must not reshape the table for the rows below
  // it.
  Outcome adjust(std::size_t i, const layout::VisualLine& line, const std::string& text,
                 const std::vector<table::BoundaryCrossing>& crossings, bool needs_first,
                 RawRow& row) {
    log::trace(kTarget, "Line {} has {} crossings, trying adjustment: {}", i, crossings.size(),
               text);
    // The copy is taken before any move so that `adjust` can restore the boundaries, even when
    // `adjust_boundaries` fails after changing some of them; a continuation keeps the moves.
    const std::vector<ColumnDef> before = columns_;
    const Outcome outcome = judge_adjusted(i, line, text, crossings, needs_first, row);
    if (outcome == Outcome::Special || outcome == Outcome::PassOver) {
      columns_ = before;
    }
    return outcome;
  }

  Outcome judge_adjusted(std::size_t i, const layout::VisualLine& line, const std::string& text,
                         const std::vector<table::BoundaryCrossing>& crossings, bool needs_first,
                         RawRow& row) {
    if (!table::adjust_boundaries(crossings, columns_, anchors_)) {
      log::trace(kTarget, "Line {} is special row (crossings can't be resolved): {}", i, text);
      return Outcome::Special;
    }
    // The row is rebuilt with the moved boundaries under the same `row_counter_`, replacing the
    // caller's row.
    row = table::assign_words_to_columns(line, columns_, page_.page_index, row_counter_);
    const bool crossings_left = !table::detect_boundary_crossings(line.chunks, columns_).empty();
    const RowValidation validation = table::validate_data_row(row, config_.date_formats);
    // Resolved needs both no crossing left and a valid row; either failing sends the line to the
    // continuation or special branch.
    const bool resolved = !crossings_left && validation == RowValidation::Valid;
    if (!resolved) {
      if (first_row_seen_ && table::is_continuation_candidate(row)) {
        log::trace(kTarget, "Line {} is continuation candidate after adjustment: {}", i, text);
        return Outcome::Continuation;
      }
      log::trace(kTarget, "Line {} is special row (crossings can't be resolved): {}", i, text);
      return Outcome::Special;
    }
    if (needs_first) {
      if (opens_table(row)) {
        log::trace(kTarget, "Line {} is valid first row after adjustment: {}", i, text);
        table::record_anchors_from_row(line.chunks, columns_, anchors_);
        return Outcome::AcceptFirst;
      }
      if (table::is_continuation_candidate(row)) {
        if (!first_row_seen_) {
          log::trace(kTarget, "Line {} passed over before the first row: {}", i, text);
          pass_over(row);
          return Outcome::PassOver;
        }
        log::trace(kTarget, "Line {} is continuation after adjustment (in recovery): {}", i, text);
        return Outcome::Continuation;
      }
      log::debug(kTarget, "Line {} is special row after adjustment: {}", i, text);
      return Outcome::Special;
    }
    if (table::is_continuation_candidate(row)) {
      log::trace(kTarget, "Line {} is continuation after adjustment: {}", i, text);
      return Outcome::Continuation;
    }
    log::trace(kTarget, "Line {} is valid after adjustment: {}", i, text);
    table::record_anchors_from_row(line.chunks, columns_, anchors_);
    return Outcome::Accept;
  }

  // A row that passes first-row validation, or, before the table's first row, one whose date
  // was printed on an earlier line or page.
  bool opens_table(const RawRow& row) const {
    // The dateless opening applies only before the first row; in recovery after it, only full
    // first-row validation opens.
    return (!first_row_seen_ && table::opens_table_without_date(row)) ||
           table::validate_first_data_row(row);
  }

  // Collects only while a running total has been seen and no special line has followed.
  void pass_over(const RawRow& row) {
    if (lines_after_total_) {
      lines_after_total_->push_back(row.cells.at(table::ColumnType::Description));
    }
  }

  // False when the outcome ends the table at line `i`.
  bool apply(std::size_t i, Outcome outcome, RawRow row) {
    switch (outcome) {
      case Outcome::PassOver:
        return true;
      case Outcome::Accept:
      case Outcome::AcceptFirst:
        // The counter advances only for stored rows and continuations, so rows passed over or
        // special never use up a row number.
        ++row_counter_;
        if (context_.in_recovery) {
          log::debug("corvelle::parser::table",
                     "Exiting recovery mode (found valid first data row)");
          context_.in_recovery = false;
          context_.fail_count = 0;
        }
        if (outcome == Outcome::AcceptFirst) {
          // The lines gathered since a running total go to the first row only when that row has no
          // date; the list is dropped in any case once a first row is taken.
          if (!first_row_seen_ && !row.get_any_date() && lines_after_total_) {
            row.lines_above = std::move(*lines_after_total_);
          }
          lines_after_total_.reset();
          first_row_seen_ = true;
        }
        rows_.push_back(std::move(row));
        return true;
      case Outcome::Continuation:
        ++row_counter_;
        row.is_continuation = true;
        // A continuation in recovery counts as a failure but is still stored unless it is the
        // third failure.
        if (context_.in_recovery) {
          ++context_.fail_count;
          log::debug("corvelle::parser::table", "Recovery mode fail_count={}", context_.fail_count);
          if (context_.fail_count >= kMaxFailures) {
            log::debug(kTarget,
                       "Table ended at line {} (recovery mode max failures on continuation)", i);
            end_line_ = i;
            return false;
          }
        }
        rows_.push_back(std::move(row));
        return true;
      case Outcome::Special:
        // A special line ends the collection of brought-forward lines, so later passed-over lines
        // are not attached to the first row.
        lines_after_total_.reset();
        context_.enter_recovery_mode();
        if (context_.in_recovery && context_.fail_count >= kMaxFailures) {
          log::debug(kTarget, "Table ended at line {} (recovery mode max failures)", i);
          end_line_ = i;
          return false;
        }
        return true;
    }
    // Reached only by a value outside the enumeration, since every case returns.
    fatal("unknown row outcome");
  }

  const layout::PageLayout& page_;
  std::vector<ColumnDef>& columns_;
  const hooks::BankHooks* hooks_;
  const ParserConfig& config_;
  table::AnchorMap anchors_;
  table::ParseContext context_;
  std::vector<RawRow> rows_;
  // Numbers rows and continuations on this page in the order stored; it is passed to word
  // assignment as the row's index.
  std::uint32_t row_counter_ = 0;
  // Becomes true at the first accepted first row and is never reset within a run.
  bool first_row_seen_ = false;
  // The line at which the table ended; empty when the loop ran off the end of the page.
  std::optional<std::size_t> end_line_;
  // Descriptions of the lines passed over before the first row since a running total (a continued
  // page's brought-forward line); absent before one, and after a special line.
  std::optional<std::vector<std::string>> lines_after_total_;
};

}  // namespace

TableRows parse_table_rows_with_end(const layout::PageLayout& page, std::size_t start_line,
                                    std::vector<table::ColumnDef>& columns,
                                    const hooks::BankHooks* hooks, const ParserConfig& config,
                                    const table::HeaderInfo* header) {
  // Each call builds a fresh run, so anchors, context and counters start over for every table;
  // only the columns carry over through the reference.
  return TableRun(page, columns, hooks, config, header).run(start_line);
}

}  // namespace corvelle::parser::generic
