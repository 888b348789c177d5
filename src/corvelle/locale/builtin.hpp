#pragma once

#include "corvelle/locale/types.hpp"

// Built-in locales that have no public creation function; used only by the registry.
namespace corvelle::locale::registry {

// `en_us` turned into en_GB: its own code, name, date patterns, currency symbols and detection
// hints; the vocabulary, month names and number format stay en_US's.
Locale make_en_gb_from(Locale en_us);

Locale create_zh_cn_locale();

}  // namespace corvelle::locale::registry
