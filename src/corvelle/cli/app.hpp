#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "corvelle/transaction/types.hpp"

namespace corvelle::cli {

// The pipeline entry the program runs: input path and optional model directory to document.
using Extractor = std::function<transaction::StatementData(
    const std::filesystem::path& input, const std::optional<std::string>& model_dir)>;

// Where the program writes: the document to `out`, log, usage errors and reports to `err`.
struct Streams {
  int out = 1;
  int err = 2;
};

// The whole program on `argv` (its own name first) with `extract` as the pipeline: parses the
// command line, installs the logger, extracts, checks the format and delivers the document.
// Returns the exit status: 0 done, 1 after an error report, 2 after a usage error.
int run(std::span<const std::string> argv, const Extractor& extract, Streams streams = {});

}  // namespace corvelle::cli
