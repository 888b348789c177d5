#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/types.hpp"
#include "corvelle/ocr/engine.hpp"
#include "corvelle/ocr/ppocr_engine.hpp"
#include "corvelle/pdf/reader.hpp"
#include "corvelle/pdf/types.hpp"

namespace corvelle::ocr {

// Reads every page's text layer and sends the pages that are scans to the OCR engine; both kinds
// of page end as classified chunks in visual lines.
class PPOcrHybridProvider {
 public:
  // Takes over the engine.
  explicit PPOcrHybridProvider(PPOcrEngine engine);

  // The layouts of all pages, classified with the default locale. A scanned page that OCR cannot
  // read is left out with a warning naming it and why: drawn past the bounds of reading, without
  // pixels, too large even at 150 dpi, or more than 128 times as long as it is wide. Throws
  // Error: the reading pass's own, "Failed to load PDF: <path>" when every page is left out, or
  // "Failed to render page <n>" / "PP-OCR failed for page <n>" with the cause.
  std::vector<layout::PageLayout> extract_layouts(const std::filesystem::path& path) const;
  std::vector<layout::PageLayout> extract_layouts_with_locale(const std::filesystem::path& path,
                                                              const locale::Locale& locale) const;
  // The same from a reading of a document's pages that is already under way, with
  // `ocr_resolution` as its plan.
  std::vector<layout::PageLayout> extract_layouts(pdf::reader::PageReading& reading) const;

  // A page with fewer text-layer characters than this, more than this share of it under images,
  // is a scan, drawn at this resolution (dots per inch) for OCR.
  static constexpr std::size_t kMinTextChars = 100;
  static constexpr float kMaxImageCoverage = 0.5f;
  static constexpr std::uint32_t kRenderDpi = 300;

  // The resolution the page of `model` is drawn at for OCR (lower for a page too large for the
  // bitmap limit at kRenderDpi), or none when its text layer is read or OCR cannot read it; the
  // plan the page reading applies to each page, with the detector's debug line on the choice.
  static std::optional<std::uint32_t> ocr_resolution(const pdf::PageModel& model);

  std::size_t min_text_chars() const { return kMinTextChars; }
  float max_image_coverage() const { return kMaxImageCoverage; }
  std::uint32_t render_dpi() const { return kRenderDpi; }

 private:
  std::vector<layout::PageLayout> layouts_of(pdf::reader::PageReading& reading,
                                             std::vector<pdf::PageModel> models,
                                             const locale::Locale& locale) const;

  PPOcrEngine engine_;
};

namespace provider {

// The chunks of recognised words, scaled from image pixels into points by `scale_x` and
// `scale_y`; words whose text is blank are dropped. A word that starts with a date (as
// `locale`'s classification or date merging sees it) followed by words is split into the date and
// the rest, its box shared by character count.
std::vector<layout::TextChunk> chunks_from_words(const OcrResult& result, float scale_x,
                                                 float scale_y, std::uint32_t page_index,
                                                 const locale::Locale& locale);

// Date merging, classification with `locale` and line clustering of one page's chunks, with their
// trace lines under `target`.
std::vector<layout::VisualLine> layout_lines(std::vector<layout::TextChunk> chunks,
                                             std::uint32_t page_index, const locale::Locale& locale,
                                             std::string_view target);

}  // namespace provider

}  // namespace corvelle::ocr
