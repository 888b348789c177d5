#pragma once

#include <string_view>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/types.hpp"

// Gives each text chunk its kind from the shape of its text.
namespace corvelle::layout::classifier {

// Overwrites every chunk's kind: Date when its text has the shape of a date, else Amount when it
// has the shape of a money amount in `locale`'s number format, else Other.
void classify_chunks(std::vector<TextChunk>& chunks, const locale::Locale& locale);

// Whether `text`, trimmed, without trailing commas and lower-cased, is one of `month_names` or a
// built-in English, French or German month name or abbreviation.
bool is_month_name(std::string_view text, const locale::MonthNames& month_names);

}  // namespace corvelle::layout::classifier
