#pragma once

#include <cstddef>
#include <optional>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/hooks.hpp"
#include "corvelle/parser/table_records.hpp"

namespace corvelle::parser::generic {

// The next table header on `page` whose last line is at or below `start_line`: the hook set's
// own header first (`hooks` is null when no bank was detected), then the configuration's two-line
// rule and the generic search (unless the hook set forbids it), from the first section-marker
// line when a header follows it, otherwise from `start_line`.
std::optional<table::HeaderInfo> locate_header_after(const layout::PageLayout& page,
                                                     std::size_t start_line,
                                                     const hooks::BankHooks* hooks,
                                                     const ParserConfig& config);

}  // namespace corvelle::parser::generic
