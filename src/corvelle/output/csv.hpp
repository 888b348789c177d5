#pragma once

#include <string>

#include "corvelle/transaction/types.hpp"

namespace corvelle::output {

// One CSV row per transaction of every account under a header row; no metadata, no final line
// feed.
std::string render_csv(const transaction::StatementData& document);

}  // namespace corvelle::output
