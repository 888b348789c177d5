/*
 * Opens a PDF for PDFium from memory and turns PDFium's results into counts and messages. Document
 * reads the whole regular file into `bytes_` and wraps it in a file-access record whose callback,
 * `get_block`, copies the requested ranges out of that string. It then opens the document through
 * that record and closes it on destruction.
 */
#include "corvelle/pdf/document.hpp"

#include <fmt/format.h>

#include <cstring>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/int_cast.hpp"

namespace corvelle::pdf {
namespace {

// The largest PDF read. The whole file is held in memory while PDFium reads it (and read again
// for every page rendered); a statement, even a long colour scan at 300 dpi, is a small fraction
// of this.
constexpr std::uint64_t kMaxPdfBytes = std::uint64_t{512} << 20;

// Returns 0 for a range past the end. The test is written as `size > bytes.size() - position`, so
// `position + size` cannot overflow: with 100 bytes, position 90 and size 20 fail because 20 > 10.
int get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const auto& bytes = *static_cast<const std::string*>(param);
  if (position > bytes.size() || size > bytes.size() - position) {
    return 0;
  }
  std::memcpy(buffer, bytes.data() + position, size);
  return 1;
}

}  // namespace

std::string describe_pdfium_error(unsigned long code) {
  switch (code) {
    case pdfium::kErrSuccess:
      return "PDFium reported no error";
    case pdfium::kErrUnknown:
      return "PDFium error 1: unknown error";
    case pdfium::kErrFile:
      return "PDFium error 2: file not found or could not be opened";
    case pdfium::kErrFormat:
      return "PDFium error 3: file not in PDF format or corrupted";
    case pdfium::kErrPassword:
      return "PDFium error 4: password required or incorrect password";
    case pdfium::kErrSecurity:
      return "PDFium error 5: unsupported security scheme";
    case pdfium::kErrPage:
      return "PDFium error 6: page not found or content error";
    default:
      return fmt::format("PDFium error {}", code);
  }
}

Document::Document(const reader::PdfiumInstance& pdfium, const std::filesystem::path& path)
    : api_(pdfium.api()) {
  // Built once, so a read failure and a PDFium failure carry the same message.
  const std::string failure = fmt::format("Failed to load PDF: {}", path.string());
  try {
    bytes_ = file::read_regular_file(path, kMaxPdfBytes);
  } catch (const Error& error) {
    throw Error(failure, {fmt::format("{}: {}", path.string(), error.message())});
  }
  // The record points at `bytes_`, so that string must stay unchanged for as long as `document_`
  // is open.
  access_ = std::make_unique<pdfium::FPDF_FILEACCESS>(
      pdfium::FPDF_FILEACCESS{bytes_.size(), &get_block, &bytes_});
  document_ = api_.FPDF_LoadCustomDocument(access_.get(), nullptr);
  if (document_ == nullptr) {
    throw Error(failure, {describe_pdfium_error(api_.FPDF_GetLastError())});
  }
}

Document::~Document() {
  // The body runs before the members are destroyed, so `bytes_` and `access_` are still alive when
  // PDFium closes the document.
  api_.FPDF_CloseDocument(document_);
}

std::uint32_t page_count(const pdfium::Api& api, const Document& document) {
  const int count = api.FPDF_GetPageCount(document.get());
  return count > 0 ? int_cast<std::uint32_t>(count) : 0;
}

}  // namespace corvelle::pdf
