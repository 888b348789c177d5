/*
 * Keeps the built-in locales in a vector searched by exact code. It also offers one process-wide
 * registry, built lazily in a fixed order, with get_locale falling back to the default locale for
 * unknown codes.
 */
#include "corvelle/locale/registry.hpp"

#include <algorithm>
#include <utility>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/locale/builtin.hpp"

namespace corvelle::locale::registry {

namespace {

constexpr std::string_view kTarget = "corvelle::locale::registry";
constexpr std::string_view kDefaultCode = "en_US";

// The registration order here becomes the order of available_locales, which is the order the
// detector scores in and so decides its exact ties. en_GB is derived from a fresh en_US locale.
LocaleRegistry build_builtin_registry() {
  // default_locale treats a missing default as fatal, so en_US must be among the locales
  // registered below.
  LocaleRegistry registry{std::string(kDefaultCode)};
  registry.register_locale(create_en_us_locale());
  registry.register_locale(make_en_gb_from(create_en_us_locale()));
  registry.register_locale(create_de_de_locale());
  registry.register_locale(create_fr_fr_locale());
  registry.register_locale(create_zh_cn_locale());
  return registry;
}

}  // namespace

LocaleRegistry::LocaleRegistry(std::string default_code) : default_code_(std::move(default_code)) {}

void LocaleRegistry::register_locale(Locale locale) {
  const auto same_code = [&](const Locale& stored) { return stored.code == locale.code; };
  // A locale whose code is already stored is replaced in its old position, keeping the order.
  if (const auto it = std::find_if(locales_.begin(), locales_.end(), same_code);
      it != locales_.end()) {
    *it = std::move(locale);
    return;
  }
  // push_back may reallocate, which is why earlier pointers and views can dangle while the
  // registry is still being built.
  locales_.push_back(std::move(locale));
}

const Locale& LocaleRegistry::default_locale() const {
  const Locale* locale = find(default_code_);
  if (locale == nullptr) {
    fatal("Default locale must be registered");
  }
  return *locale;
}

std::vector<std::string_view> LocaleRegistry::available_locales() const {
  std::vector<std::string_view> codes;
  codes.reserve(locales_.size());
  for (const Locale& locale : locales_) {
    codes.emplace_back(locale.code);
  }
  return codes;
}

// A linear scan by exact byte comparison; since codes are unique, the first match is the only one.
const Locale* LocaleRegistry::find(std::string_view code) const {
  for (const Locale& locale : locales_) {
    if (locale.code == code) {
      return &locale;
    }
  }
  return nullptr;
}

const LocaleRegistry& instance() {
  // A function-local static is initialised exactly once, other first callers waiting for it.
  static const LocaleRegistry registry = build_builtin_registry();
  return registry;
}

const Locale& get_locale(std::string_view code) {
  const LocaleRegistry& registry = instance();
  // For example, "zh_TW" is not registered, so it logs a warning and yields en_US.
  if (const Locale* locale = registry.find(code)) {
    return *locale;
  }
  log::warn(kTarget, "Locale '{}' not found, falling back to '{}'", code, registry.default_code());
  return registry.default_locale();
}

}  // namespace corvelle::locale::registry
