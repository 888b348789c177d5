#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "corvelle/cli/app.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/extract.hpp"

int main(int argc, char** argv) {
  // A closed pipe shows up as a failed write instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: the write fails and the half-written output is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return corvelle::cli::run(args, corvelle::extract_statement_with_model_dir);
  } catch (const std::exception& e) {
    corvelle::fatal(e.what());
  }
}
