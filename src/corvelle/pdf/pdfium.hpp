#pragma once

#include <memory>
#include <mutex>

namespace corvelle::pdf::pdfium {
struct Api;
}

namespace corvelle::pdf::reader {

// Closes a library opened with dlopen.
struct LibraryCloser {
  void operator()(void* handle) const noexcept;
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// The loaded and initialised PDFium, holding the process-wide PDFium lock until it is destroyed.
// Destruction tears PDFium down, releases the lock and closes the library, in that order. Every
// PDFium object opened through it must be closed before it goes.
class PdfiumInstance {
 public:
  ~PdfiumInstance();
  PdfiumInstance(const PdfiumInstance&) = delete;
  PdfiumInstance& operator=(const PdfiumInstance&) = delete;

  // The resolved PDFium functions, valid while the instance lives.
  const pdfium::Api& api() const noexcept { return *api_; }

 private:
  friend PdfiumInstance init_pdfium();
  // Waits for the process-wide lock, then initialises the library.
  PdfiumInstance(LibraryHandle library, std::unique_ptr<const pdfium::Api> api);

  LibraryHandle library_;
  std::unique_ptr<const pdfium::Api> api_;
  std::unique_lock<std::mutex> lock_;
};

// Finds, opens and initialises PDFium: PDFIUM_LIB_PATH alone when it is set, otherwise the
// relative candidates and then the system library. Throws Error when no library loads. The lock
// is not re-entrant: a thread holding an instance must not ask for another.
PdfiumInstance init_pdfium();

}  // namespace corvelle::pdf::reader
