// Mutated PDFs through the real PDFium: page reading, the scanned-page decision and the layout
// pass of text-layer pages, as the pipeline runs them. Scanned pages stop at the decision: no
// rendering and no OCR models here. fuzz/pdf.options caps inputs at 64 KiB: the 1,000-page
// fixture among the seeds takes seconds a run whole, and fails fast when cut there.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/layout/builder.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/detector.hpp"
#include "corvelle/ocr/provider.hpp"
#include "corvelle/pdf/reader.hpp"

namespace {

// The pipeline's own settings for the scanned-page decision.
constexpr std::size_t kMinTextChars = 100;
constexpr float kMaxImageCoverage = 0.5f;
constexpr std::string_view kBuilderTarget = "corvelle::layout::builder";

// One input file per process, rewritten for every run and removed at exit.
class InputFile {
 public:
  InputFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvelle-pdf-fuzz-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    ::close(fd);
    path_ = pattern;
  }
  ~InputFile() { std::filesystem::remove(path_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
      std::perror("writing the fuzz input");
      std::abort();
    }
    return path_;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

// A reading child holds each page to a memory bound by refusing its data segment's growth past
// it. Told to return null, the sanitizer's malloc refuses as the C library's does (PDFium's large
// buffers come from it), and the child leaves the page out as the bound expects instead of
// reporting a crash. Operator new cannot return null, and still reports.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The repository's PDFium, wherever the fuzzer is started from.
  setenv("PDFIUM_LIB_PATH", CORVELLE_SOURCE_DIR "/pdfium/lib/libpdfium.so", 0);
  // One extra reference keeps the library mapped between runs: each run still initialises and
  // destroys PDFium as the reader does, without paying for mapping and relocating it again.
  if (dlopen(std::getenv("PDFIUM_LIB_PATH"), RTLD_LAZY | RTLD_LOCAL) == nullptr) {
    std::fprintf(stderr, "pdf fuzzer: %s\n", dlerror());
    return 1;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputFile input;
  const std::filesystem::path& path = input.write(data, size);
  try {
    const auto& locale = corvelle::locale::registry::instance().default_locale();
    const std::vector<corvelle::pdf::PageModel> models =
        corvelle::pdf::reader::read_page_models(path);
    for (const auto& model : models) {
      if (corvelle::ocr::detector::page_needs_ocr(model, kMinTextChars, kMaxImageCoverage) ||
          model.chars.empty()) {
        continue;
      }
      corvelle::ocr::provider::layout_lines(
          corvelle::layout::builder::build_chunks_from_chars(model), model.page_index, locale,
          kBuilderTarget);
    }
  } catch (const corvelle::Error&) {
    // A refused document is an answer, not a fault.
  }
  return 0;
}
