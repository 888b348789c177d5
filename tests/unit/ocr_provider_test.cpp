/*
 * Checks three provider steps on hand-made input. chunks_from_words turns OCR words into page
 * chunks measured in points. layout_lines merges, classifies and clusters chunks into lines and
 * traces each step. ocr_resolution picks the dpi a scanned page is drawn at, or none. No image or
 * OCR engine runs in these tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/provider.hpp"

namespace corvelle::ocr {
namespace {

using ::testing::ElementsAre;

// Only text and box vary; every word gets confidence 90 and 0 for its last field.
OcrWord word(std::string text, layout::BoundingBox box) {
  return OcrWord{std::move(text), box, 90.0f, 0};
}

TEST(OcrProvider, WordsAreScaledFromPixelsToPointsAndBlankOnesDropped) {
  OcrResult result;
  // The middle word holds only a space and a no-break space, so it is expected to vanish. The
  // third is expected trimmed to "4.50", leaving two chunks.
  result.words = {word("TOTAL", {255, 0, 510, 3299}), word(" \u00a0", {0, 0, 10, 10}),
                  word(" 4.50 ", {600, 100, 700, 150})};
  // A 612 x 792 point page rendered at 300 dpi is 2550 x 3299 pixels.
  const float scale_x = 612.0f / 2550.0f;
  // Traced: x0 255 times 612/2550 gives 61.2 and x1 510 gives 122.4, while y1 3299 times 792/3299
  // gives back the full 792-point height.
  const float scale_y = 792.0f / 3299.0f;
  const auto chunks = provider::chunks_from_words(result, scale_x, scale_y, 2,
                                                  locale::registry::instance().default_locale());
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, "TOTAL");
  EXPECT_NEAR(chunks[0].bbox.x0, 61.2f, 1e-3f);
  EXPECT_NEAR(chunks[0].bbox.y0, 0.0f, 1e-3f);
  EXPECT_NEAR(chunks[0].bbox.x1, 122.4f, 1e-3f);
  EXPECT_NEAR(chunks[0].bbox.y1, 792.0f, 1e-3f);
  EXPECT_EQ(chunks[0].page, 2u);
  // Chunks leave this step still unclassified; dates and amounts get their kinds in layout_lines,
  // as the next test shows.
  EXPECT_EQ(chunks[0].kind, layout::ChunkKind::Other);
  EXPECT_EQ(chunks[1].text, "4.50");
}

struct Piece {
  std::string text;
  float x0;
  float x1;
};

TEST(OcrProvider, RegionStartingWithADateFollowedByWordsIsSplitByCharacterCount) {
  // Every region is 10 points per character wide (its right edge is that of its last piece), so
  // each piece keeps the span of its own characters and the space between them belongs to neither.
  const struct {
    std::string region;
    std::vector<Piece> pieces;
  } cases[] = {
      {"10/02 POS PURCHASE", {{"10/02", 0, 50}, {"POS PURCHASE", 60, 180}}},
      {"10/02 10/03 POS PURCHASE",
       {{"10/02", 0, 50}, {"10/03", 60, 110}, {"POS PURCHASE", 120, 240}}},
      {"2024-02-10 Interest paid", {{"2024-02-10", 0, 100}, {"Interest paid", 110, 240}}},
      {"15 Jan PAYROLL", {{"15 Jan", 0, 60}, {"PAYROLL", 70, 140}}},
      {"Jan 15, 2024 COFFEE 4.50", {{"Jan 15, 2024", 0, 120}, {"COFFEE 4.50", 130, 240}}},
      {"10/02 CAFÉ", {{"10/02", 0, 50}, {"CAFÉ", 60, 100}}},
      {"02/09/2024CARD PAYMENT", {{"02/09/2024", 0, 100}, {"CARD PAYMENT", 100, 220}}},
      // Not a date followed by words: left whole.
      {"10/02 12.50", {{"10/02 12.50", 0, 110}}},
      {"10/02", {{"10/02", 0, 50}}},
      {"POS 10/02 PURCHASE", {{"POS 10/02 PURCHASE", 0, 180}}},
      {"15 PURCHASES", {{"15 PURCHASES", 0, 120}}},
      {"12/34 REF", {{"12/34 REF", 0, 90}}},
      {"Jan 2024 STATEMENT", {{"Jan 2024 STATEMENT", 0, 180}}},
      {"02/09/2024-12.80", {{"02/09/2024-12.80", 0, 160}}},
      {"1234ABC PAYMENT", {{"1234ABC PAYMENT", 0, 150}}},
  };
  const auto& en_us = locale::registry::instance().default_locale();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region);
    OcrResult result;
    // Scale 1 keeps coordinates as given. Traced for "10/02 POS PURCHASE": 18 characters over 180
    // points give 10 each. So "10/02" spans 0 to 50, the space from 50 to 60 is dropped and "POS
    // PURCHASE" spans 60 to 180.
    result.words = {word(c.region, {0, 5, c.pieces.back().x1, 17})};
    const auto chunks = provider::chunks_from_words(result, 1, 1, 3, en_us);
    // Asserted so the loop below never indexes past the shorter vector.
    ASSERT_EQ(chunks.size(), c.pieces.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(chunks[i].text, c.pieces[i].text);
      EXPECT_FLOAT_EQ(chunks[i].bbox.x0, c.pieces[i].x0);
      EXPECT_FLOAT_EQ(chunks[i].bbox.x1, c.pieces[i].x1);
      // Splitting changes only x: every piece keeps the region's 5 to 17 vertical span and its
      // page.
      EXPECT_EQ(chunks[i].bbox.y0, 5);
      EXPECT_EQ(chunks[i].bbox.y1, 17);
      EXPECT_EQ(chunks[i].page, 3u);
    }
  }
}

TEST(OcrProvider, LayoutStepsMergeClassifyAndClusterWithTheirTraceLines) {
  log::Capture capture;
  const auto& en_us = locale::registry::instance().default_locale();
  // The first five chunks share the 10 to 20 band, and "Total" sits alone at 40 to 50, which gives
  // two lines.
  std::vector<layout::TextChunk> chunks = {
      {"15", {10, 10, 20, 20}, 0, layout::ChunkKind::Other},
      {"Jan", {22, 10, 40, 20}, 0, layout::ChunkKind::Other},
      {"2024", {42, 10, 70, 20}, 0, layout::ChunkKind::Other},
      {"COFFEE", {100, 10, 160, 20}, 0, layout::ChunkKind::Other},
      {"4.50", {300, 10, 330, 20}, 0, layout::ChunkKind::Other},
      {"Total", {10, 40, 50, 50}, 0, layout::ChunkKind::Other},
  };
  // Page index 0 is logged as "Page 1". The chunks "15", "Jan" and "2024" merge into one date, so
  // six chunks become four. The first line then holds the date, "COFFEE" and "4.50", which puts
  // the amount at index 2.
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

TEST(OcrProvider, ScannedPageIsDrawnAtTheResolutionOcrCanReadItAtOrNotAtAll) {
  const struct {
    float width, height;  // points
    float image_coverage;
    std::optional<std::uint32_t> dpi;
  } cases[] = {
      {612, 792, 1, 300},
      {612, 792, 0, std::nullopt},        // its text layer is read
      {1684, 2384, 1, 294},               // A1: the highest resolution within the bitmap limit
      {3932, 3932, 1, 150},               // 8191 x 8191 pixels at 150 dpi
      {3933, 3933, 1, std::nullopt},      // 8193 x 8193 even at 150 dpi
      {0.001f, 0.001f, 1, std::nullopt},  // no pixels
      {612, 0.1f, 1, std::nullopt},
      {1440, 12, 1, 300},           // 6000 x 50 pixels, 120 times as long as wide
      {1440, 11, 1, std::nullopt},  // 6000 x 45 pixels, 133 times
      {11, 1440, 1, std::nullopt},
      {14400, 1, 1, std::nullopt},
  };
  // At 72 points per inch and 300 dpi, 612 points become 2550 pixels. The expected dpi drops below
  // 300 only on the larger pages. It is none when the page has no image coverage, too few pixels
  // or too extreme a ratio of width to height.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    pdf::PageModel model;
    model.width = c.width;
    model.height = c.height;
    model.image_coverage = c.image_coverage;
    // Called without a provider instance; the model is given only width, height and image
    // coverage.
    EXPECT_EQ(PPOcrHybridProvider::ocr_resolution(model), c.dpi);
  }
}

}  // namespace
}  // namespace corvelle::ocr
