#pragma once

#include <cstddef>
#include <optional>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/hooks.hpp"
#include "corvelle/parser/table_records.hpp"

namespace corvelle::parser::generic {

// The next table header on `page` whose last line is at or below `start_line`: the hook set's
// own header first (`hooks` is null when no bank was detected), then the configuration's section
// markers and two-line rule, then the generic search unless the hook set forbids it.
std::optional<table::HeaderInfo> locate_header_after(const layout::PageLayout& page,
                                                     std::size_t start_line,
                                                     const hooks::BankHooks* hooks,
                                                     const ParserConfig& config);

}  // namespace corvelle::parser::generic
