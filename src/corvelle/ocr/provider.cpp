#include "corvelle/ocr/provider.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/int_cast.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/builder.hpp"
#include "corvelle/layout/classifier.hpp"
#include "corvelle/layout/provider.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/detection.hpp"
#include "corvelle/ocr/detector.hpp"
#include "corvelle/pdf/reader.hpp"
#include "corvelle/pdf/render.hpp"

namespace corvelle::ocr {

namespace {

constexpr std::string_view kTarget = "corvelle::ocr::provider";
constexpr std::string_view kBuilderTarget = "corvelle::layout::builder";

static_assert(layout::provider::TextLayoutProvider<PPOcrHybridProvider>);

// The lowest resolution a page too large for the bitmap limit is drawn at instead; below it body
// text is too small to recognise, and a page that would need less is left out.
constexpr std::uint32_t kMinFallbackDpi = 150;  // dots per inch

// How a scanned page is drawn for OCR: at `dpi`, unless there is a `refusal`, why it cannot be
// read at all.
struct OcrDrawing {
  std::uint32_t dpi = 0;
  std::optional<std::string> refusal;
};

// Drawn at kRenderDpi, or at the highest resolution under the bitmap limit when the page is too
// large for it. Refused when that is below kMinFallbackDpi, when the page has no pixels, or when
// its image is too elongated for text detection.
OcrDrawing ocr_drawing(const pdf::PageModel& model) {
  const std::uint32_t dpi =
      std::max(pdf::render::highest_dpi_within_limit(model.width, model.height,
                                                     PPOcrHybridProvider::kRenderDpi),
               kMinFallbackDpi);
  if (auto refusal = pdf::render::bitmap_refusal(model.width, model.height, dpi)) {
    return {dpi, std::move(refusal)};
  }
  const auto width = int_cast<std::uint32_t>(pdf::render::pixel_extent(model.width, dpi));
  const auto height = int_cast<std::uint32_t>(pdf::render::pixel_extent(model.height, dpi));
  if (!ppocr_engine::detectable(width, height)) {
    return {dpi, fmt::format("a page of {}x{} points is {}x{} pixels at {} dpi, more than {} times "
                             "as long as it is wide",
                             model.width, model.height, width, height, dpi,
                             ppocr_engine::kMaxElongation)};
  }
  return {dpi, std::nullopt};
}

constexpr std::size_t kDayMonthWords = 2;      // "15 Jan", "Jan 15,"
constexpr std::size_t kDayMonthYearWords = 3;  // "15 Jan 2024"
constexpr std::string_view kNumericDateChars = "0123456789/-.";

bool has_letter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (unicode::is_alphabetic(unicode::next_char(text, pos))) {
      return true;
    }
  }
  return false;
}

// Where a region's leading date ends and the rest begins, in bytes.
struct DateSplit {
  std::size_t date_end;
  std::size_t rest_start;
};

// The leading date of a region followed by words: a numeric date that OCR ran into the word
// after it ("02/09/2024CARD"), a first word the classifier takes for a date, or a day and a month
// name (either way round, with an optional year) as date merging joins them.
std::optional<DateSplit> leading_date(std::string_view text,
                                      const layout::classifier::MonthNameSet& months) {
  using layout::classifier::is_date;
  const auto words = unicode::split_whitespace(text);
  if (words.empty()) {
    return std::nullopt;
  }
  const auto offset = [text](std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
  };
  const auto after_words = [&](std::size_t count) -> std::optional<DateSplit> {
    if (count >= words.size()) {
      return std::nullopt;
    }
    return DateSplit{offset(words[count - 1]) + words[count - 1].size(), offset(words[count])};
  };
  const std::size_t numeric_end = words[0].find_first_not_of(kNumericDateChars);
  if (numeric_end != std::string_view::npos && numeric_end > 0) {
    std::size_t pos = numeric_end;
    if (unicode::is_alphabetic(unicode::next_char(words[0], pos)) &&
        is_date(words[0].substr(0, numeric_end), months)) {
      return DateSplit{offset(words[0]) + numeric_end, offset(words[0]) + numeric_end};
    }
  }
  if (is_date(words[0], months)) {
    return after_words(1);
  }
  if (words.size() < kDayMonthWords || !layout::builder::starts_date(words[0], words[1])) {
    return std::nullopt;
  }
  const bool with_year =
      words.size() >= kDayMonthYearWords && layout::builder::is_year(words[kDayMonthWords]);
  return after_words(with_year ? kDayMonthYearWords : kDayMonthWords);
}

// Appends the chunk of one recognised region. OCR reads a date and the description beside it as
// one region when their gap is narrow; such a region crosses the Date and Description columns and
// no row can use it. So a region that starts with a date followed by words becomes the date and
// the rest, the box shared by character count, and the rest is looked at again (a posting date
// after the transaction date).
void append_region(std::vector<layout::TextChunk>& chunks, std::string_view text,
                   layout::BoundingBox box, std::uint32_t page_index,
                   const layout::classifier::MonthNameSet& months) {
  for (auto split = leading_date(text, months); split && has_letter(text.substr(split->rest_start));
       split = leading_date(text, months)) {
    const std::string_view date = text.substr(0, split->date_end);
    const std::string_view rest = text.substr(split->rest_start);
    const std::size_t count = unicode::count_chars(text);
    const auto total = static_cast<float>(count);
    const float width = box.x1 - box.x0;
    const float date_end = box.x0 + width * static_cast<float>(unicode::count_chars(date)) / total;
    const float rest_start =
        box.x0 + width * static_cast<float>(count - unicode::count_chars(rest)) / total;
    log::trace(kTarget, "Page {}: split date {} from {}", page_index + 1, corvelle::debug(date),
               corvelle::debug(rest));
    chunks.push_back(layout::TextChunk{std::string(date),
                                       {box.x0, box.y0, date_end, box.y1},
                                       page_index,
                                       layout::ChunkKind::Other});
    text = rest;
    box.x0 = rest_start;
  }
  chunks.push_back(layout::TextChunk{std::string(text), box, page_index, layout::ChunkKind::Other});
}

}  // namespace

namespace provider {

std::vector<layout::TextChunk> chunks_from_words(const OcrResult& result, float scale_x,
                                                 float scale_y, std::uint32_t page_index,
                                                 const locale::Locale& locale) {
  const layout::classifier::MonthNameSet months(locale.date_formats.month_names);
  std::vector<layout::TextChunk> chunks;
  chunks.reserve(result.words.size());
  for (const OcrWord& word : result.words) {
    const std::string_view text = unicode::trim(word.text);
    if (text.empty()) {
      continue;
    }
    const layout::BoundingBox box{word.bbox.x0 * scale_x, word.bbox.y0 * scale_y,
                                  word.bbox.x1 * scale_x, word.bbox.y1 * scale_y};
    append_region(chunks, text, box, page_index, months);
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

std::optional<std::uint32_t> PPOcrHybridProvider::ocr_resolution(const pdf::PageModel& model) {
  if (!detector::page_needs_ocr(model, kMinTextChars, kMaxImageCoverage)) {
    return std::nullopt;
  }
  const OcrDrawing drawing = ocr_drawing(model);
  if (drawing.refusal) {
    return std::nullopt;
  }
  return drawing.dpi;
}

std::vector<layout::PageLayout> PPOcrHybridProvider::extract_layouts(
    const std::filesystem::path& path) const {
  return extract_layouts_with_locale(path, locale::registry::instance().default_locale());
}

std::vector<layout::PageLayout> PPOcrHybridProvider::extract_layouts_with_locale(
    const std::filesystem::path& path, const locale::Locale& locale) const {
  pdf::reader::PageReading reading(path, {}, ocr_resolution);
  return layouts_of(reading, reading.models(), locale);
}

std::vector<layout::PageLayout> PPOcrHybridProvider::extract_layouts(
    pdf::reader::PageReading& reading) const {
  return layouts_of(reading, reading.models(), locale::registry::instance().default_locale());
}

std::vector<layout::PageLayout> PPOcrHybridProvider::layouts_of(
    pdf::reader::PageReading& reading, std::vector<pdf::PageModel> models,
    const locale::Locale& locale) const {
  // The scanned pages, as the plan chose them while each page was read; both lists are in page
  // order. A scanned page the plan left out is one OCR cannot read, and says why.
  const std::vector<pdf::reader::PageToDraw> to_draw = reading.planned();
  std::vector<bool> needs_ocr;
  needs_ocr.reserve(models.size());
  auto planned = to_draw.begin();
  for (const auto& model : models) {
    needs_ocr.push_back(planned != to_draw.end() && planned->page_index == model.page_index);
    planned += needs_ocr.back() ? 1 : 0;
  }
  // The scanned pages are drawn from now on, each while the page before it is handled.
  reading.draw(to_draw);

  std::vector<layout::PageLayout> layouts;
  layouts.reserve(models.size());
  auto drawing = to_draw.begin();
  for (std::size_t i = 0; i < models.size(); ++i) {
    pdf::PageModel& model = models[i];
    const std::uint32_t number = model.page_index + 1;
    layout::PageLayout page{{}, model.page_index, model.width, model.height};
    if (!needs_ocr[i] && detector::is_scanned(model, kMinTextChars, kMaxImageCoverage)) {
      if (const auto refusal = ocr_drawing(model).refusal) {
        log::info(kTarget, "Page {} detected as scanned, using PP-OCR", number);
        log::warn(kTarget, "Page {} cannot be read by OCR and is left out: {}", number, *refusal);
        continue;
      }
    }
    if (needs_ocr[i]) {
      log::info(kTarget, "Page {} detected as scanned, using PP-OCR", number);
      const std::uint32_t dpi = (drawing++)->dpi;
      if (dpi != kRenderDpi) {
        log::warn(kTarget, "Page {} is too large to render at {} dpi; rendering it at {} dpi",
                  number, kRenderDpi, dpi);
      }
      std::optional<pdf::RenderedPage> drawn;
      try {
        drawn = reading.next_drawn();
      } catch (const Error& error) {
        throw error.context(fmt::format("Failed to render page {}", number));
      }
      if (!drawn) {
        continue;  // left out, with its warning
      }
      pdf::RenderedPage& rendered = *drawn;
      const float scale_x = rendered.page_width / static_cast<float>(rendered.width);
      const float scale_y = rendered.page_height / static_cast<float>(rendered.height);
      OcrResult result;
      try {
        // The engine takes the page over, so its pixels are freed as soon as they are not needed.
        result = engine_.recognize(std::move(rendered));
      } catch (const Error& error) {
        throw error.context(fmt::format("PP-OCR failed for page {}", number));
      }
      auto chunks = provider::chunks_from_words(result, scale_x, scale_y, model.page_index, locale);
      log::trace(kTarget, "Page {}: PP-OCR extracted {} words", number, result.words.size());
      log::trace(kTarget, "Page {}: converted {} PP-OCR words to {} chunks", number,
                 result.words.size(), chunks.size());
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
  reading.finish_rendering();
  if (layouts.empty()) {
    // Every page read was left out for OCR: nothing read is no statement.
    throw Error(fmt::format("Failed to load PDF: {}", reading.path().string()),
                {"no page could be rendered"});
  }
  return layouts;
}

}  // namespace corvelle::ocr
