#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "corvelle/cli/app.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/heap.hpp"
#include "corvelle/extract.hpp"

int main(int argc, char** argv) {
  corvelle::file::occupy_closed_standard_descriptors();
  corvelle::heap::use_run_policy();
  corvelle::heap::restart_with_huge_pages(argv);
  // A closed pipe shows up as a failed write instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Children must stay to be reaped: an ignored SIGCHLD, inherited from whoever started the
  // program, would leave no way to learn how the page reader's child ended.
  std::signal(SIGCHLD, SIG_DFL);
  // Likewise a file-size limit: the write fails and the half-written output is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    const std::vector<std::string> args(argv, argv + argc);
    // An interrupted run removes the output file it was making.
    corvelle::file::remove_on_ending_signals();
    std::optional<corvelle::ocr::PPOcrHybridProvider> provider;
    const int status =
        corvelle::cli::run(args, [&provider](const auto& input, const auto& model_dir) {
          return corvelle::extract_statement_with_model_dir(input, model_dir, provider);
        });
    if constexpr (corvelle::heap::kSanitizerAllocator) {
      // Sanitizer builds release everything, so that the leak check at exit sees what was lost.
      return status;
    }
    // The document and every report are written by now, an output file synced and closed. The
    // models, their thread pools, the heap and the libraries are the system's to take back at
    // exit: releasing them one by one would only cost time.
    std::fflush(nullptr);
    std::_Exit(status);
  } catch (const std::exception& e) {
    corvelle::fatal(e.what());
  }
}
