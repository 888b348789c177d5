#include "corvelle/ocr/provider.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/builder.hpp"
#include "corvelle/layout/classifier.hpp"
#include "corvelle/layout/provider.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/detector.hpp"
#include "corvelle/pdf/reader.hpp"
#include "corvelle/pdf/render.hpp"

namespace corvelle::ocr {

namespace {

constexpr std::string_view kTarget = "corvelle::ocr::provider";
constexpr std::string_view kBuilderTarget = "corvelle::layout::builder";

static_assert(layout::provider::TextLayoutProvider<PPOcrHybridProvider>);

}  // namespace

namespace provider {

std::vector<layout::TextChunk> chunks_from_words(const OcrResult& result, float scale_x,
                                                 float scale_y, std::uint32_t page_index) {
  std::vector<layout::TextChunk> chunks;
  chunks.reserve(result.words.size());
  for (const OcrWord& word : result.words) {
    const std::string_view text = unicode::trim(word.text);
    if (text.empty()) {
      continue;
    }
    const layout::BoundingBox box{word.bbox.x0 * scale_x, word.bbox.y0 * scale_y,
                                  word.bbox.x1 * scale_x, word.bbox.y1 * scale_y};
    chunks.push_back(
        layout::TextChunk{std::string(text), box, page_index, layout::ChunkKind::Other});
  }
  return chunks;
}

std::vector<layout::VisualLine> layout_lines(std::vector<layout::TextChunk> chunks,
                                             std::uint32_t page_index, const locale::Locale& locale,
                                             std::string_view target) {
  const std::uint32_t number = page_index + 1;
  chunks = layout::builder::merge_date_fragments(std::move(chunks));
  log::trace(target, "Page {}: after date merging: {} chunks", number, chunks.size());
  layout::classifier::classify_chunks(chunks, locale);
  const auto count = [&](layout::ChunkKind kind) {
    return std::count_if(chunks.begin(), chunks.end(),
                         [kind](const layout::TextChunk& chunk) { return chunk.kind == kind; });
  };
  log::trace(target, "Page {}: classified {} dates, {} amounts", number,
             count(layout::ChunkKind::Date), count(layout::ChunkKind::Amount));
  auto lines = layout::builder::cluster_chunks_to_lines(std::move(chunks), page_index);
  log::trace(target, "Page {}: clustered into {} lines", number, lines.size());
  return lines;
}

}  // namespace provider

PPOcrHybridProvider::PPOcrHybridProvider(PPOcrEngine engine) : engine_(std::move(engine)) {}

std::vector<layout::PageLayout> PPOcrHybridProvider::extract_layouts(
    const std::filesystem::path& path) const {
  return extract_layouts_with_locale(path, locale::registry::instance().default_locale());
}

std::vector<layout::PageLayout> PPOcrHybridProvider::extract_layouts_with_locale(
    const std::filesystem::path& path, const locale::Locale& locale) const {
  std::vector<pdf::PageModel> models = pdf::reader::read_page_models(path);
  std::vector<bool> needs_ocr;
  needs_ocr.reserve(models.size());
  for (const auto& model : models) {
    needs_ocr.push_back(detector::page_needs_ocr(model, min_text_chars_, max_image_coverage_));
  }

  std::vector<layout::PageLayout> layouts;
  layouts.reserve(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    pdf::PageModel& model = models[i];
    const std::uint32_t number = model.page_index + 1;
    layout::PageLayout page{{}, model.page_index, model.width, model.height};
    if (needs_ocr[i]) {
      log::info(kTarget, "Page {} detected as scanned, using PP-OCR", number);
      pdf::RenderedPage rendered;
      try {
        rendered = pdf::render::render_page(path, model.page_index, render_dpi_);
      } catch (const Error& error) {
        throw error.context(fmt::format("Failed to render page {}", number));
      }
      const float scale_x = rendered.page_width / static_cast<float>(rendered.width);
      const float scale_y = rendered.page_height / static_cast<float>(rendered.height);
      OcrResult result;
      try {
        // The engine takes the page over, so its pixels are freed as soon as they are not needed.
        result = engine_.recognize(std::move(rendered));
      } catch (const Error& error) {
        throw error.context(fmt::format("PP-OCR failed for page {}", number));
      }
      auto chunks = provider::chunks_from_words(result, scale_x, scale_y, model.page_index);
      log::trace(kTarget, "Page {}: PP-OCR extracted {} words", number, chunks.size());
      log::trace(kTarget, "Page {}: converted {} PP-OCR words to {} chunks", number, chunks.size(),
                 chunks.size());
      page.lines = provider::layout_lines(std::move(chunks), model.page_index, locale, kTarget);
      page.from_ocr = true;
    } else {
      log::debug(kTarget, "Page {} has text, using PDFium", number);
      if (!model.chars.empty()) {
        page.lines = provider::layout_lines(layout::builder::build_chunks_from_chars(model),
                                            model.page_index, locale, kBuilderTarget);
      }
      // The characters are not needed once the page's lines exist; on long documents they are
      // most of the memory held.
      std::exchange(model.chars, {});
    }
    layouts.push_back(std::move(page));
  }
  return layouts;
}

}  // namespace corvelle::ocr
