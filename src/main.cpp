#include <malloc.h>

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "corvelle/cli/app.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/extract.hpp"

namespace {

// Blocks from this size up are mapped from the system and given back when freed. A fixed value
// also stops glibc from raising the limit to the largest block freed so far, which would keep the
// images and tensors of one scanned page in the heap, and the heap growing, for the rest of the
// run.
constexpr int kMmapThreshold = 256 * 1024;  // bytes

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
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
