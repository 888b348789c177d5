#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvelle/transaction/types.hpp"

namespace corvelle {

// Runs the whole extraction of one statement PDF: models from `model_dir` (or the default
// directory), page layouts, statement parser. Throws Error with the failure's context chain.
transaction::StatementData extract_statement_with_model_dir(
    const std::filesystem::path& input, const std::optional<std::string>& model_dir);

}  // namespace corvelle
