// corvelle-prepare-models DIR: saves the optimised form of every model in DIR for this machine,
// where corvelle loads it in the model's place. Run by the build; safe to run again, also beside
// another, and after one that was ended part way.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"
#include "corvelle/ocr/optimized_model.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> models_in(const fs::path& dir) {
  std::error_code error;
  std::vector<fs::path> models;
  fs::directory_iterator entries(dir, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::error_code kind_error;
    if (entries->path().extension() == ".onnx" && entries->is_regular_file(kind_error)) {
      models.push_back(entries->path());
    }
  }
  if (error) {
    throw corvelle::Error(fmt::format("Failed to list the models in {}", dir.string()),
                          {corvelle::file::os_error(error.value()).message()});
  }
  std::sort(models.begin(), models.end());
  return models;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: corvelle-prepare-models DIR\n", stderr);
    return 2;
  }
  try {
    corvelle::file::remove_on_ending_signals();
    const corvelle::ocr::optimized_model::Preparation preparation(argv[1]);
    for (const fs::path& model : models_in(argv[1])) {
      const corvelle::ocr::PreparedModel prepared = corvelle::ocr::prepare_optimized_model(model);
      fmt::print("{} {}\n", prepared.written ? "prepared" : "up to date", prepared.path.string());
    }
    return 0;
  } catch (const corvelle::Error& error) {
    std::fputs(corvelle::format_error_report(error).c_str(), stderr);
    return 1;
  } catch (const std::exception& e) {
    corvelle::fatal(e.what());
  }
}
