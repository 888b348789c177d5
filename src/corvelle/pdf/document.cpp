#include "corvelle/pdf/document.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "corvelle/core/error.hpp"
#include "corvelle/core/int_cast.hpp"

namespace corvelle::pdf {
namespace {

std::string system_message(int error_number) {
  return std::system_category().message(error_number);
}

// The whole file; throws Error naming the path and the file system's reason.
std::vector<unsigned char> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Error(fmt::format("{}: {}", path.string(), system_message(errno)));
  }
  std::vector<unsigned char> bytes;
  constexpr std::size_t kChunkSize = 1 << 16;  // bytes read per call
  int read_error = 0;
  for (;;) {
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + kChunkSize);
    const ssize_t count = ::read(fd, bytes.data() + old_size, kChunkSize);
    if (count < 0 && errno == EINTR) {
      bytes.resize(old_size);
      continue;
    }
    if (count <= 0) {
      read_error = count < 0 ? errno : 0;
      bytes.resize(old_size);
      break;
    }
    bytes.resize(old_size + int_cast<std::size_t>(count));
  }
  ::close(fd);
  if (read_error != 0) {
    throw Error(fmt::format("{}: {}", path.string(), system_message(read_error)));
  }
  return bytes;
}

int get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const auto& bytes = *static_cast<const std::vector<unsigned char>*>(param);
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
  const std::string failure = fmt::format("Failed to load PDF: {}", path.string());
  try {
    bytes_ = read_file(path);
  } catch (const Error& error) {
    throw error.context(failure);
  }
  access_ = std::make_unique<pdfium::FPDF_FILEACCESS>(
      pdfium::FPDF_FILEACCESS{bytes_.size(), &get_block, &bytes_});
  document_ = api_.FPDF_LoadCustomDocument(access_.get(), nullptr);
  if (document_ == nullptr) {
    throw Error(failure, {describe_pdfium_error(api_.FPDF_GetLastError())});
  }
}

Document::~Document() {
  api_.FPDF_CloseDocument(document_);
}

std::uint32_t page_count(const pdfium::Api& api, const Document& document) {
  const int count = api.FPDF_GetPageCount(document.get());
  return count > 0 ? int_cast<std::uint32_t>(count) : 0;
}

}  // namespace corvelle::pdf
