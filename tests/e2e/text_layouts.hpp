#pragma once

#include <filesystem>
#include <vector>

#include "corvelle/layout/builder.hpp"
#include "corvelle/layout/types.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/provider.hpp"
#include "corvelle/pdf/reader.hpp"

namespace corvelle::testing {

// The page layouts of a text-layer PDF as the program builds them (classified with the default
// locale), without the OCR engine.
inline std::vector<layout::PageLayout> read_text_layouts(const std::filesystem::path& path) {
  const locale::Locale& en_us = locale::registry::instance().default_locale();
  std::vector<layout::PageLayout> layouts;
  for (const auto& model : pdf::reader::read_page_models(path)) {
    layouts.push_back(layout::PageLayout{
        ocr::provider::layout_lines(layout::builder::build_chunks_from_chars(model),
                                    model.page_index, en_us, "corvelle::layout::builder"),
        model.page_index, model.width, model.height});
  }
  return layouts;
}

}  // namespace corvelle::testing
