#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/provider.hpp"

namespace corvelle::ocr {
namespace {

using ::testing::ElementsAre;

OcrWord word(std::string text, layout::BoundingBox box) {
  return OcrWord{std::move(text), box, 90.0f, 0};
}

TEST(OcrProvider, WordsAreScaledFromPixelsToPointsAndBlankOnesDropped) {
  OcrResult result;
  result.words = {word("TOTAL", {255, 0, 510, 3299}), word(" \u00a0", {0, 0, 10, 10}),
                  word(" 4.50 ", {600, 100, 700, 150})};
  // A 612 x 792 point page rendered at 300 dpi is 2550 x 3299 pixels.
  const float scale_x = 612.0f / 2550.0f;
  const float scale_y = 792.0f / 3299.0f;
  const auto chunks = provider::chunks_from_words(result, scale_x, scale_y, 2);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, "TOTAL");
  EXPECT_NEAR(chunks[0].bbox.x0, 61.2f, 1e-3f);
  EXPECT_NEAR(chunks[0].bbox.y0, 0.0f, 1e-3f);
  EXPECT_NEAR(chunks[0].bbox.x1, 122.4f, 1e-3f);
  EXPECT_NEAR(chunks[0].bbox.y1, 792.0f, 1e-3f);
  EXPECT_EQ(chunks[0].page, 2u);
  EXPECT_EQ(chunks[0].kind, layout::ChunkKind::Other);
  EXPECT_EQ(chunks[1].text, "4.50");
}

TEST(OcrProvider, LayoutStepsMergeClassifyAndClusterWithTheirTraceLines) {
  log::Capture capture;
  const auto& en_us = locale::registry::instance().default_locale();
  std::vector<layout::TextChunk> chunks = {
      {"15", {10, 10, 20, 20}, 0, layout::ChunkKind::Other},
      {"Jan", {22, 10, 40, 20}, 0, layout::ChunkKind::Other},
      {"2024", {42, 10, 70, 20}, 0, layout::ChunkKind::Other},
      {"COFFEE", {100, 10, 160, 20}, 0, layout::ChunkKind::Other},
      {"4.50", {300, 10, 330, 20}, 0, layout::ChunkKind::Other},
      {"Total", {10, 40, 50, 50}, 0, layout::ChunkKind::Other},
  };
  const auto lines = provider::layout_lines(std::move(chunks), 0, en_us, "corvelle::ocr::provider");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text(), "15 Jan 2024 COFFEE 4.50");
  EXPECT_EQ(lines[0].chunks[0].kind, layout::ChunkKind::Date);
  EXPECT_EQ(lines[0].chunks[2].kind, layout::ChunkKind::Amount);
  EXPECT_THAT(
      capture.messages(log::Level::Trace, "corvelle::ocr::provider"),
      ElementsAre("Page 1: after date merging: 4 chunks", "Page 1: classified 1 dates, 1 amounts",
                  "Page 1: clustered into 2 lines"));
}

}  // namespace
}  // namespace corvelle::ocr
