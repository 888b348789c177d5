#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvelle/ocr/provider.hpp"
#include "corvelle/transaction/types.hpp"

namespace corvelle {

// Runs the whole extraction of one statement PDF: models from `model_dir` (or the default
// directory), page layouts, statement parser. The OCR provider, loaded models and all, is left in
// `provider`, also on failure once it is built, so that the caller decides when it is released.
// Throws Error with the failure's context chain.
transaction::StatementData extract_statement_with_model_dir(
    const std::filesystem::path& input, const std::optional<std::string>& model_dir,
    std::optional<ocr::PPOcrHybridProvider>& provider);

}  // namespace corvelle
