#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "corvelle/pdf/pdfium.hpp"
#include "corvelle/pdf/pdfium_api.hpp"

// Owners of the PDFium objects the pdf module opens. Private to the pdf module.
namespace corvelle::pdf {

// An open document over the file's bytes, which it keeps alive for PDFium.
class Document {
 public:
  // Reads the file and opens it without password; throws Error "Failed to load PDF: <path>"
  // with the file system's or PDFium's reason as cause. Only a regular file of at most 512 MiB
  // is read.
  Document(const reader::PdfiumInstance& pdfium, const std::filesystem::path& path);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The PDFium handle, owned by this object.
  pdfium::FPDF_DOCUMENT get() const noexcept { return document_; }

 private:
  const pdfium::Api& api_;
  std::string bytes_;
  std::unique_ptr<pdfium::FPDF_FILEACCESS> access_;
  pdfium::FPDF_DOCUMENT document_ = nullptr;
};

// The page count of a document; a negative count reads as zero pages.
std::uint32_t page_count(const pdfium::Api& api, const Document& document);

// The description of a PDFium error code from FPDF_GetLastError.
std::string describe_pdfium_error(unsigned long code);

// Calls `close` on a PDFium handle when it goes out of scope.
template <class Handle>
class Owned {
 public:
  Owned(Handle handle, void (*close)(Handle)) noexcept : handle_(handle), close_(close) {}
  ~Owned() {
    if (handle_ != nullptr) {
      close_(handle_);
    }
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  // The handle, still owned; null when PDFium returned none.
  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

 private:
  Handle handle_;
  void (*close_)(Handle);
};

using Page = Owned<pdfium::FPDF_PAGE>;
using TextPage = Owned<pdfium::FPDF_TEXTPAGE>;
using Bitmap = Owned<pdfium::FPDF_BITMAP>;

}  // namespace corvelle::pdf
