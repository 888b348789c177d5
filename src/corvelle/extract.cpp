#include "corvelle/extract.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <numeric>

#include "corvelle/core/error.hpp"
#include "corvelle/core/heap.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/ocr/ppocr_engine.hpp"
#include "corvelle/ocr/provider.hpp"
#include "corvelle/parser/generic.hpp"
#include "corvelle/pdf/reader.hpp"

namespace corvelle {

namespace {

constexpr std::string_view kTarget = "corvelle";
constexpr std::string_view kDefaultModelDir = "models/ppocr";

// The option, else PPOCR_MODEL_DIR when it is set, valid text and not empty, else the default.
std::string resolve_model_dir(const std::optional<std::string>& model_dir) {
  if (model_dir) {
    return *model_dir;
  }
  const char* from_environment = std::getenv("PPOCR_MODEL_DIR");
  if (from_environment != nullptr && *from_environment != '\0' &&
      unicode::is_valid_utf8(from_environment)) {
    return from_environment;
  }
  return std::string(kDefaultModelDir);
}

}  // namespace

transaction::StatementData extract_statement_with_model_dir(
    const std::filesystem::path& input, const std::optional<std::string>& model_dir,
    std::optional<ocr::PPOcrHybridProvider>& provider) {
  const std::string directory = resolve_model_dir(model_dir);
  // The pages are read in a child process while the models load, and the first is drawn for OCR
  // in another when it is a scan; what they say is taken after.
  pdf::reader::PageReading reading(input, {}, ocr::PPOcrHybridProvider::ocr_resolution);
  std::optional<ocr::PPOcrEngine> engine;
  try {
    const heap::BulkPhase loading;
    engine.emplace(ocr::PPOcrEngine::create(directory));
  } catch (const Error& error) {
    throw Error(fmt::format(
        "PP-OCR models not found at '{}'. Please ensure the models are installed. Error: {}",
        directory, error.message()));
  }
  provider.emplace(std::move(*engine));
  log::info(kTarget, "Using PP-OCR for text extraction (models: {})", directory);
  log::info(kTarget, "Processing PDF with custom provider: {}", input.string());
  const std::vector<layout::PageLayout> layouts = provider->extract_layouts(reading);
  log::debug(kTarget, "Provider extracted {} pages", layouts.size());

  transaction::StatementData document;
  {
    const parser::generic::GenericParser parser;
    document = parser.parse(layouts);
  }
  // The parser counts the pages it was handed; the pages left out, each named by its own
  // warning, are pages of the statement all the same.
  document.metadata.total_pages = reading.page_count();
  const std::size_t transactions =
      std::accumulate(document.accounts.begin(), document.accounts.end(), std::size_t{0},
                      [](std::size_t sum, const transaction::Account& account) {
                        return sum + account.transactions.size();
                      });
  log::info(kTarget, "Extracted {} accounts with {} total transactions", document.accounts.size(),
            transactions);
  // The document is still written, empty; a caller that watches warnings learns why.
  if (transactions == 0) {
    const std::uint32_t pages = document.metadata.total_pages;
    log::warn(kTarget, "No transaction found in the statement's {} {}", pages,
              pages == 1 ? "page" : "pages");
  }
  return document;
}

}  // namespace corvelle
