#pragma once

#include <string>

#include "corvelle/transaction/types.hpp"

namespace corvelle::output {

// The document as pretty-printed JSON (two-space indent, no final line feed). Throws Error when
// a text is not valid UTF-8.
std::string render_json(const transaction::StatementData& document);

}  // namespace corvelle::output
