/*
 * Recognises month names, full or abbreviated, from every registered locale by comparing
 * lower-cased text against one table built on first use.
 */
#include "corvelle/parser/table_months.hpp"

#include <string>
#include <utility>
#include <vector>

#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/registry.hpp"

namespace corvelle::parser::table {

namespace {

// Every month name of every registered locale, lower-cased, with its month; the registry never
// changes.
const std::vector<std::pair<std::string, unsigned>>& lower_names_by_month() {
  // Built once, on the first call; C++ initialises a function-local static exactly once even under
  // concurrent calls. Names shared by several locales appear more than once.
  static const std::vector<std::pair<std::string, unsigned>> names = [] {
    std::vector<std::pair<std::string, unsigned>> out;
    const auto& registry = locale::registry::instance();
    for (const std::string_view code : registry.available_locales()) {
      for (const auto& [month, month_names] : registry.find(code)->date_formats.month_names) {
        for (const std::string& name : month_names) {
          out.emplace_back(unicode::to_lower(name), month);
        }
      }
    }
    return out;
  }();
  return names;
}

}  // namespace

std::optional<unsigned> month_of_name(std::string_view word) {
  const std::string lower = unicode::to_lower(word);
  // Linear scan in locale order; the first exact match wins, so a spelling that names different
  // months in two locales gets the first locale's month.
  for (const auto& [name, month] : lower_names_by_month()) {
    if (lower == name) {
      return month;
    }
  }
  return std::nullopt;
}

bool contains_month_name(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  for (const auto& [name, month] : lower_names_by_month()) {
    if (lower.find(name) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace corvelle::parser::table
