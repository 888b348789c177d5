#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/pdf/types.hpp"

// Turning a page's characters or words into text chunks and visual lines.
namespace corvelle::layout::builder {

// The page's text-layer characters as chunks, rows from the top and each row left to right;
// characters turned more than 10 degrees from upright or upside down are left out, with a warning
// when they are most of the page's characters. Every chunk has a non-empty trimmed text, the
// page's index and the kind Other; non-finite character coordinates are made finite with
// finite_box.
std::vector<TextChunk> build_chunks_from_chars(const pdf::PageModel& page);

// One chunk of a non-empty run of characters: their text trimmed and the union of their boxes.
TextChunk chars_to_chunk(const std::vector<pdf::CharBox>& chars, std::uint32_t page);

// The chunks ordered by vertical centre (ties by left edge), with dates split into a day, a
// month name and an optional year joined back into one chunk. Every box is made finite with
// finite_box first.
std::vector<TextChunk> merge_date_fragments(std::vector<TextChunk> chunks);

// A trimmed unsigned decimal number from 1 to 31.
bool is_day_number(std::string_view text);
// A trimmed month name or abbreviation of the built-in list, in any letter case.
bool is_month_name(std::string_view text);
// A four-digit year 1900 to 2099, a two-digit year, or an apostrophe and two digits; trailing
// commas are ignored.
bool is_year(std::string_view text);
// Whether two words begin a date: a day and a month name either way round ("15 Jan", "Jan 15,").
bool starts_date(std::string_view a, std::string_view b);
// Two or three chunks joined by single spaces into one chunk of kind Other over their boxes.
TextChunk merge_chunks(const std::vector<TextChunk>& parts);

// The page's chunks clustered into visual lines by vertical centre, lines ordered by centre and
// each line's chunks by left edge. Every line gets `page_index` as its page. Every box is made
// finite with finite_box first, so no chunk is lost to a NaN or infinite coordinate.
std::vector<VisualLine> cluster_chunks_to_lines(std::vector<TextChunk> chunks,
                                                std::uint32_t page_index);

}  // namespace corvelle::layout::builder
