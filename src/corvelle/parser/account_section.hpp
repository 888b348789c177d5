/*
 * Holds what detection found for one account section: its type and, when one was found, its
 * number; equality compares both fields.
 */
#pragma once

#include <optional>
#include <string>

namespace corvelle::parser::hooks {

// One detected account section.
struct AccountSectionInfo {
  std::optional<std::string> account_number;
  std::string account_type;

  friend bool operator==(const AccountSectionInfo&, const AccountSectionInfo&) = default;
};

}  // namespace corvelle::parser::hooks
