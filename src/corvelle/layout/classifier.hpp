#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/types.hpp"

// Gives each text chunk its kind from the shape of its text.
namespace corvelle::layout::classifier {

// Month names of a locale, lower-cased once, plus the built-in names.
class MonthNameSet {
 public:
  explicit MonthNameSet(const locale::MonthNames& month_names);

  // Whether `text`, trimmed, without trailing commas and lower-cased, is one of the names.
  bool contains(std::string_view text) const;

 private:
  std::vector<std::string> lowered_;
};

// Whether the trimmed `text` has the shape of a date: numeric pieces, or a day beside
// one of `months`.
bool is_date(std::string_view text, const MonthNameSet& months);

// Overwrites every chunk's kind: Date when its text has the shape of a date, else Amount when it
// has the shape of a money amount in `locale`'s number format, else Other.
void classify_chunks(std::vector<TextChunk>& chunks, const locale::Locale& locale);

// Whether `text`, trimmed, without trailing commas and lower-cased, is one of `month_names` or a
// built-in English, French or German month name or abbreviation.
bool is_month_name(std::string_view text, const locale::MonthNames& month_names);

}  // namespace corvelle::layout::classifier
