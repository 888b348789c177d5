#pragma once

#include <map>
#include <string>

#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"

namespace corvelle::testing {

// The parser configuration of a built-in locale, built once per test process.
inline const parser::ParserConfig& locale_config(const std::string& code) {
  static std::map<std::string, parser::ParserConfig> configs;
  auto found = configs.find(code);
  if (found == configs.end()) {
    found =
        configs.emplace(code, parser::ParserConfig::from_locale(locale::registry::get_locale(code)))
            .first;
  }
  return found->second;
}

}  // namespace corvelle::testing
