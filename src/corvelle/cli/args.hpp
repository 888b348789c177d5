#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace corvelle::cli {

// The parsed command line.
struct Args {
  std::filesystem::path input;
  std::optional<std::filesystem::path> output;  // standard output when absent
  std::string format = "json";
  std::optional<std::string> model_dir;
  bool verbose = false;
  bool debug = false;
  // Accepted and validated for the debug visualisation, which this build does not have.
  std::filesystem::path debug_output = "./debug_output";
  std::uint32_t debug_dpi = 300;
  std::string debug_level = "standard";
  bool debug_html = true;
  std::string debug_step = "full";
};

// The command line ends the run before anything else: help or version (status 0, text for
// standard output) or a usage error (status 2, text for standard error).
struct EarlyExit {
  int status;
  std::string text;
};

// Parses the arguments, the program's own name (argv[0]) first.
std::variant<Args, EarlyExit> parse_args(std::span<const std::string> argv);

}  // namespace corvelle::cli
