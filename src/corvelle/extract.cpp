#include "corvelle/extract.hpp"

#include "corvelle/core/error.hpp"

namespace corvelle {

transaction::StatementData extract_statement_with_model_dir(
    const std::filesystem::path& input, const std::optional<std::string>& /*model_dir*/) {
  throw Error(
      "Statement extraction is not available in this build",
      {"cannot read " + input.string() + ": the PDF reading and parsing stages are missing"});
}

}  // namespace corvelle
