/*
 * Finds a PDFium shared library at run time, resolves each function the pdf module calls into a
 * pdfium::Api by name, and wraps the result in a PdfiumInstance. init_pdfium runs find_library,
 * which tries the configured path, then fixed relative paths, then the loader's own search. The
 * instance then takes a process-wide mutex before initialising PDFium and releases it only after
 * tearing PDFium down, so two initialised instances never overlap.
 */
#include "corvelle/pdf/pdfium.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/pdf/pdfium_api.hpp"

namespace corvelle::pdf::reader {
namespace {

constexpr std::string_view kTarget = "corvelle::pdf::reader";
constexpr const char* kLibPathVariable = "PDFIUM_LIB_PATH";
// Paths with a slash are opened relative to the working directory of the process, so which of
// these is found depends on where the process was started.
constexpr std::array<const char*, 4> kRelativeCandidates = {
    "./pdfium/lib/libpdfium.so", "../pdfium/lib/libpdfium.so", "../../pdfium/lib/libpdfium.so",
    "./libpdfium.so"};
// Without a slash, dlopen searches the dynamic loader's usual directories instead.
constexpr const char* kSystemLibrary = "libpdfium.so";

// The process-wide PDFium lock: at most one initialised PDFium at a time.
std::mutex& pdfium_mutex() {
  // A function-local static is built once, on first use, even when threads reach it together.
  static std::mutex mutex;
  return mutex;
}

std::string loader_error() {
  // dlerror returns null when no error has occurred since the last call, hence the fallback text.
  const char* message = dlerror();
  return message != nullptr ? message : "unknown dynamic loader error";
}

template <class Fn>
void resolve(void* handle, const char* path, const char* name, Fn& slot) {
  // Clears any earlier loader error, so the message read after a failed dlsym belongs to this
  // lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw Error(fmt::format("{} lacks the PDFium function {}: {}", path, name, loader_error()));
  }
  slot = reinterpret_cast<Fn>(symbol);
}

std::unique_ptr<const pdfium::Api> resolve_api(void* handle, const char* path) {
  // make_unique value-initialises the Api, so every pointer starts null; each resolve below either
  // sets one or throws, so a returned api has none left null.
  auto api = std::make_unique<pdfium::Api>();
  resolve(handle, path, "FPDF_InitLibrary", api->FPDF_InitLibrary);
  resolve(handle, path, "FPDF_DestroyLibrary", api->FPDF_DestroyLibrary);
  resolve(handle, path, "FPDF_LoadCustomDocument", api->FPDF_LoadCustomDocument);
  resolve(handle, path, "FPDF_GetLastError", api->FPDF_GetLastError);
  resolve(handle, path, "FPDF_CloseDocument", api->FPDF_CloseDocument);
  resolve(handle, path, "FPDF_GetPageCount", api->FPDF_GetPageCount);
  resolve(handle, path, "FPDF_LoadPage", api->FPDF_LoadPage);
  resolve(handle, path, "FPDF_ClosePage", api->FPDF_ClosePage);
  resolve(handle, path, "FPDF_GetPageWidthF", api->FPDF_GetPageWidthF);
  resolve(handle, path, "FPDF_GetPageHeightF", api->FPDF_GetPageHeightF);
  resolve(handle, path, "FPDFPage_CountObjects", api->FPDFPage_CountObjects);
  resolve(handle, path, "FPDFPage_GetObject", api->FPDFPage_GetObject);
  resolve(handle, path, "FPDFPageObj_GetType", api->FPDFPageObj_GetType);
  resolve(handle, path, "FPDFPageObj_GetRotatedBounds", api->FPDFPageObj_GetRotatedBounds);
  resolve(handle, path, "FPDFPageObj_GetMatrix", api->FPDFPageObj_GetMatrix);
  resolve(handle, path, "FPDFFormObj_CountObjects", api->FPDFFormObj_CountObjects);
  resolve(handle, path, "FPDFFormObj_GetObject", api->FPDFFormObj_GetObject);
  resolve(handle, path, "FPDFPage_GetRotation", api->FPDFPage_GetRotation);
  resolve(handle, path, "FPDFText_LoadPage", api->FPDFText_LoadPage);
  resolve(handle, path, "FPDFText_ClosePage", api->FPDFText_ClosePage);
  resolve(handle, path, "FPDFText_CountChars", api->FPDFText_CountChars);
  resolve(handle, path, "FPDFText_GetUnicode", api->FPDFText_GetUnicode);
  resolve(handle, path, "FPDFText_GetLooseCharBox", api->FPDFText_GetLooseCharBox);
  resolve(handle, path, "FPDFText_GetCharAngle", api->FPDFText_GetCharAngle);
  resolve(handle, path, "FPDFText_IsGenerated", api->FPDFText_IsGenerated);
  resolve(handle, path, "FPDFBitmap_CreateEx", api->FPDFBitmap_CreateEx);
  resolve(handle, path, "FPDFBitmap_FillRect", api->FPDFBitmap_FillRect);
  resolve(handle, path, "FPDF_RenderPageBitmapWithMatrix", api->FPDF_RenderPageBitmapWithMatrix);
  resolve(handle, path, "FPDFBitmap_GetBuffer", api->FPDFBitmap_GetBuffer);
  resolve(handle, path, "FPDFBitmap_GetStride", api->FPDFBitmap_GetStride);
  resolve(handle, path, "FPDFBitmap_GetWidth", api->FPDFBitmap_GetWidth);
  resolve(handle, path, "FPDFBitmap_GetHeight", api->FPDFBitmap_GetHeight);
  resolve(handle, path, "FPDFBitmap_Destroy", api->FPDFBitmap_Destroy);
  return api;
}

struct LoadedLibrary {
  LibraryHandle handle;
  std::unique_ptr<const pdfium::Api> api;
};

// Opens `path` and resolves every function; throws Error with the loader's description when the
// library does not open or lacks a function.
LoadedLibrary load_library(const char* path) {
  // Holding the handle before resolving means a missing function closes the library again as the
  // exception leaves.
  LibraryHandle handle(dlopen(path, RTLD_LAZY | RTLD_LOCAL));
  if (!handle) {
    throw Error(loader_error());
  }
  auto api = resolve_api(handle.get(), path);
  return LoadedLibrary{std::move(handle), std::move(api)};
}

std::optional<LoadedLibrary> try_load_library(const char* path) {
  try {
    return load_library(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

LoadedLibrary find_library() {
  const char* configured = std::getenv(kLibPathVariable);
  // A configured path that is not valid UTF-8 is ignored, and the search goes on as if the
  // variable were unset.
  if (configured != nullptr && unicode::is_valid_utf8(configured)) {
    log::info(kTarget, "Loading PDFium from PDFIUM_LIB_PATH: {}", configured);
    // Once the variable is used there is no fallback: its failure ends the search.
    try {
      return load_library(configured);
    } catch (const Error& error) {
      throw error.context(
          fmt::format("Failed to load PDFium from PDFIUM_LIB_PATH: {}", configured));
    }
  }
  log::debug(kTarget, "PDFIUM_LIB_PATH not set, trying relative paths");
  for (const char* candidate : kRelativeCandidates) {
    if (auto loaded = try_load_library(candidate)) {
      log::info(kTarget, "Loaded PDFium from: {}", candidate);
      return std::move(*loaded);
    }
  }
  log::debug(kTarget, "Trying system PDFium library");
  if (auto loaded = try_load_library(kSystemLibrary)) {
    log::info(kTarget, "Loaded PDFium from system library");
    return std::move(*loaded);
  }
  throw Error(
      "Failed to load PDFium library. Either:\n"
      "- Set PDFIUM_LIB_PATH environment variable to absolute path, or\n"
      "- Place libpdfium.so in engine/pdfium/lib/ directory");
}

}  // namespace

void LibraryCloser::operator()(void* handle) const noexcept {
  dlclose(handle);
}

PdfiumInstance::PdfiumInstance(LibraryHandle library, std::unique_ptr<const pdfium::Api> api)
    : library_(std::move(library)), api_(std::move(api)), lock_(pdfium_mutex()) {
  // Members are initialised in declaration order, so lock_ is taken last, after the handle and api
  // are in place, and InitLibrary runs only while this instance holds the lock.
  api_->FPDF_InitLibrary();
}

PdfiumInstance::~PdfiumInstance() {
  // PDFium is torn down before the lock is released, so the next instance cannot initialise while
  // this one is still shutting down; the library is closed last, and lock_'s own destructor then
  // finds nothing to unlock.
  api_->FPDF_DestroyLibrary();
  lock_.unlock();
  library_.reset();
}

PdfiumInstance init_pdfium() {
  LoadedLibrary loaded = find_library();
  // The type can be neither copied nor moved, so this prvalue is built directly in the caller's
  // object.
  return PdfiumInstance(std::move(loaded.handle), std::move(loaded.api));
}

}  // namespace corvelle::pdf::reader
