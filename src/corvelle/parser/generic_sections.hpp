#pragma once

#include <optional>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/hooks.hpp"

namespace corvelle::parser::generic {

// The account section that `line` opens, by the configuration's account patterns first and then
// by the hook set (`hooks` is null when no bank was detected); nothing when it opens none.
std::optional<hooks::AccountSectionInfo> detect_account_section(const layout::VisualLine& line,
                                                                const hooks::BankHooks* hooks,
                                                                const ParserConfig& config);

}  // namespace corvelle::parser::generic
