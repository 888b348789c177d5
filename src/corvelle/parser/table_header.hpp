#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/table_records.hpp"

// Finding the column header of a transaction table on a page.
namespace corvelle::parser::table {

// Header cells merged from two or more lines, sorted by centre x.
struct MergedHeader {
  std::vector<std::string> texts;  // the texts of `chunks`, in the same order
  std::vector<layout::TextChunk> chunks;
};

// The typed cells of one line.
struct HeaderKeywords {
  std::vector<std::pair<std::string, ColumnType>> keywords;  // upper-cased text, in chunk order
  std::set<std::size_t> typed_positions;                     // chunk positions that were typed
  // Upper-cased texts of the amount cells whose side cannot be told, in chunk order; untyped.
  std::vector<std::string> unsided;
};

// The first header at or below `start_line`: a single line, a pair of lines or several
// vertically overlapping lines; nothing when the page holds none from there.
std::optional<HeaderInfo> find_header(const layout::PageLayout& page, const ParserConfig& config,
                                      std::size_t start_line);

// How the page's text was read, which decides the repairs header matching may make.
TextSource text_source(const layout::PageLayout& page);

// Each chunk's upper-cased text typed by the configuration's column keywords.
HeaderKeywords extract_header_keywords(const std::vector<layout::TextChunk>& chunks,
                                       const ParserConfig& config, TextSource source);

// The cells of `lower` joined with the `upper` cells printed above them, one to one; nothing when
// a cell overlaps more than one cell of the other line.
std::optional<MergedHeader> two_line_pair_and_merge(const layout::VisualLine& upper,
                                                    const layout::VisualLine& lower);

// The cells of `lines` (top to bottom) grouped by horizontal overlap, each group joined top to
// bottom; nothing when a group holds two cells of one line.
std::optional<MergedHeader> multi_line_vertical_pair_and_merge(
    const std::vector<layout::VisualLine>& lines);

}  // namespace corvelle::parser::table
