#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvelle/locale/types.hpp"

// The built-in locales, looked up by code. Codes compare as exact byte strings.
namespace corvelle::locale::registry {

class LocaleRegistry {
 public:
  explicit LocaleRegistry(std::string default_code);

  // Stores `locale` under its code, replacing (in its place) a locale of the same code.
  // References handed out before are invalidated.
  void register_locale(Locale locale);

  // The locale stored under the default code; its absence is a broken invariant.
  const Locale& default_locale() const;

  // The registered codes in registration order, each once; views into the registry.
  std::vector<std::string_view> available_locales() const;

  // The locale registered under `code`, or nullptr.
  const Locale* find(std::string_view code) const;

  const std::string& default_code() const { return default_code_; }

 private:
  std::vector<Locale> locales_;  // registration order; codes are unique
  std::string default_code_;
};

// The process-wide registry: built on first use (once, even under concurrent first calls) with
// en_US, en_GB, de_DE, fr_FR and zh_CN, default en_US; read-only afterwards.
const LocaleRegistry& instance();

// The locale registered under `code`, valid for the rest of the process; for an unknown code a
// warning and the default locale.
const Locale& get_locale(std::string_view code);

// Each call returns a new, complete locale.
Locale create_en_us_locale();
Locale create_de_de_locale();
Locale create_fr_fr_locale();

}  // namespace corvelle::locale::registry
