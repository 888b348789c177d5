/*
 * Finds the next table header on a page at or after a given line. `locate_header_after` asks the
 * bank hook first, then tries the configuration's two-line header rule, then the generic
 * `table::find_header` search unless the hook turns that fallback off. Configured section markers
 * can move the start of the search down to the first line that mentions one; when nothing is found
 * from there, the search runs again from the original start line. Markers and line text are
 * compared uppercased with white space removed.
 */
#include "corvelle/parser/generic_header.hpp"

#include <algorithm>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/parser/table_header.hpp"

namespace corvelle::parser::generic {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::generic";

// Uppercases and drops every white-space character, so "Transaction  Details" and
// "TRANSACTIONDETAILS" both become "TRANSACTIONDETAILS" and spacing differences in extracted text
// cannot hide a marker.
std::string compact_upper(std::string_view text) {
  std::string out;
  for (const char32_t c : unicode::decode(unicode::to_upper(text))) {
    if (!unicode::is_white_space(c)) {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

// `upper_text` must already be uppercased; each keyword is uppercased on every call. An empty
// keyword list matches any line.
bool contains_all(std::string_view upper_text, const std::vector<std::string>& keywords) {
  return std::all_of(keywords.begin(), keywords.end(), [&](const std::string& keyword) {
    return upper_text.find(unicode::to_upper(keyword)) != std::string_view::npos;
  });
}

// The first line at or after `start_line` that holds a section marker; nothing when none does.
std::optional<std::size_t> section_marker_line(const layout::PageLayout& page,
                                               std::size_t start_line,
                                               const std::vector<std::string>& markers) {
  // Markers are compacted once, before the line loop, since every line is compared against all of
  // them.
  std::vector<std::string> compact_markers;
  for (const auto& marker : markers) {
    compact_markers.push_back(compact_upper(marker));
  }
  for (std::size_t i = start_line; i < page.lines.size(); ++i) {
    const std::string text = compact_upper(page.lines[i].text());
    // Markers are tried in configured order on each line, but the line loop is outside, so the
    // earliest line holding any marker wins.
    for (std::size_t m = 0; m < markers.size(); ++m) {
      if (text.find(compact_markers[m]) != std::string::npos) {
        log::debug(kTarget, "Found section marker '{}' at line {}", markers[m], i);
        return i;
      }
    }
  }
  return std::nullopt;
}

std::optional<table::HeaderInfo> configured_two_line_header(const layout::PageLayout& page,
                                                            std::size_t start_line,
                                                            const MultiLineHeaderConfig& rule,
                                                            const ParserConfig& config) {
  const auto& lines = page.lines;
  // `i + 1 < size` keeps the second line in range; the first line must hold every first-line
  // keyword and the very next line every second-line keyword.
  for (std::size_t i = start_line; i + 1 < lines.size(); ++i) {
    if (!contains_all(unicode::to_upper(lines[i].text()), rule.first_line_keywords) ||
        !contains_all(unicode::to_upper(lines[i + 1].text()), rule.second_line_keywords)) {
      continue;
    }
    // The chunks of both lines are joined into one line so that column names split over two
    // printed lines are extracted as single header keywords; the merged line keeps the first
    // line's page.
    std::vector<layout::TextChunk> chunks = lines[i].chunks;
    chunks.insert(chunks.end(), lines[i + 1].chunks.begin(), lines[i + 1].chunks.end());
    layout::VisualLine merged = layout::VisualLine::create(std::move(chunks), lines[i].page);
    log::trace(kTarget, "Multi-line header merged words: {}", debug(merged.words_uppercase()));
    table::HeaderKeywords found =
        table::extract_header_keywords(merged.chunks, config, table::text_source(page));
    std::vector<std::string> texts;
    for (const auto& column : found.keywords) {
      texts.push_back(column.first);
    }
    log::debug(kTarget, "Found multi-line header at lines {}-{} via config: {}", i, i + 1,
               debug(texts));
    // `line_index` is the second line, so rows are read from below both lines and the caller's
    // start-line check applies to the header's last line.
    return table::HeaderInfo{std::move(merged),
                             {lines[i], lines[i + 1]},
                             std::move(found.keywords),
                             i + 1,
                             std::move(found.unsided)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<table::HeaderInfo> locate_header_after(const layout::PageLayout& page,
                                                     std::size_t start_line,
                                                     const hooks::BankHooks* hooks,
                                                     const ParserConfig& config) {
  if (hooks != nullptr) {
    auto header = hooks->locate_header(page, start_line);
    // A hook header above `start_line` is ignored so an earlier table is not found again; the
    // search then falls through to the configured and generic paths.
    if (header && header->line_index >= start_line) {
      log::debug(kTarget, "Using hook's locate_header result at line {}", header->line_index);
      return header;
    }
  }
  // `fallback` gates only the generic search; the configured two-line rule is still tried when the
  // hook disables fallback.
  const bool fallback = hooks == nullptr || hooks->use_fallback_header_detection();
  const auto search_from = [&](std::size_t from) -> std::optional<table::HeaderInfo> {
    if (config.multi_line_header) {
      if (auto header = configured_two_line_header(page, from, *config.multi_line_header, config)) {
        return header;
      }
    }
    if (!fallback) {
      return std::nullopt;
    }
    return table::find_header(page, config, from);
  };
  // A marker may be a cell of the header itself ("Transaction Details"), or a sentence below the
  // table that merely mentions one: the search starts at the marker line, and a marker with no
  // header from there on leaves the start where it was.
  std::optional<table::HeaderInfo> header;
  std::optional<std::size_t> marker;
  if (!config.section_markers.empty()) {
    marker = section_marker_line(page, start_line, config.section_markers);
  }
  if (marker) {
    header = search_from(*marker);
  }
  // When the marker line equals `start_line` the search from there already ran, so it is not
  // repeated; with no marker the comparison with an empty optional is true and the search runs
  // from `start_line`.
  if (!header && marker != start_line) {
    header = search_from(start_line);
  }
  // Only logs; the result is the same empty header either way.
  if (!header && !fallback) {
    log::debug(kTarget, "Fallback header detection disabled by hook");
  }
  return header;
}

}  // namespace corvelle::parser::generic
