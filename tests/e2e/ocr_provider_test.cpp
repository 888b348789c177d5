/*
 * Runs PPOcrHybridProvider on fixture PDFs. Pages with a text layer are read through PDFium;
 * scanned pages are rendered and recognised by PP-OCR, and their boxes are scaled back into
 * points. The fixture's ScopedEnv members set the PDFium and ONNX Runtime library paths before
 * each test body calls make_provider. Tests check the per-page choice in the logs, page sizes and
 * positions, turned pages, the lower resolution used for oversized pages, chunk kinds, and the
 * load errors.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/provider.hpp"
#include "scoped_environment.hpp"

namespace corvelle::ocr {
namespace {

using corvelle::testing::kPageFixtures;
using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::filesystem::path kStatements =
    std::filesystem::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/statements";
constexpr std::string_view kTarget = "corvelle::ocr::provider";

class HybridProvider : public ::testing::Test {
 protected:
  static PPOcrHybridProvider make_provider() {
    return PPOcrHybridProvider(PPOcrEngine::create(CORVELLE_SOURCE_DIR "/models/ppocr"));
  }

  // Members are built before the test body runs, so both paths are in place whenever a provider is
  // created.
  ScopedEnv pdfium_{"PDFIUM_LIB_PATH", kRealPdfium.string()};
  ScopedEnv ort_{"ORT_DYLIB_PATH", CORVELLE_BINARY_DIR "/libonnxruntime.so"};
};

TEST_F(HybridProvider, HasTheFixedSettings) {
  const auto provider = make_provider();
  EXPECT_EQ(provider.min_text_chars(), 100u);
  EXPECT_EQ(provider.max_image_coverage(), 0.5f);
  EXPECT_EQ(provider.render_dpi(), 300u);
}

TEST_F(HybridProvider, TextLayerPagesNeverGoToOcr) {
  const auto provider = make_provider();
  log::Capture capture;
  const auto layouts = provider.extract_layouts(kStatements / "en_us_checking.pdf");
  ASSERT_EQ(layouts.size(), 2u);
  // Layout page indices count from zero, while the log messages number pages from one.
  EXPECT_EQ(layouts[1].page_index, 1u);
  // 612 × 792 points is the US Letter size.
  EXPECT_EQ(layouts[0].width, 612.0f);
  EXPECT_EQ(layouts[0].height, 792.0f);
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Page 1 has text, using PDFium", "Page 2 has text, using PDFium"));
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget), IsEmpty());
  // Chunks were classified with the default locale.
  bool any_date = false;
  for (const auto& line : layouts[0].lines) {
    for (const auto& chunk : line.chunks) {
      any_date = any_date || chunk.kind == layout::ChunkKind::Date;
    }
  }
  EXPECT_TRUE(any_date);
}

TEST_F(HybridProvider, ScannedPageIsRecognisedAndScaledBackIntoPoints) {
  const auto provider = make_provider();
  log::Capture capture;
  const auto layouts = provider.extract_layouts(kPageFixtures / "mixed.pdf");
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Page 2 detected as scanned, using PP-OCR"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Page 1 has text, using PDFium"));
  // The render loads PDFium once more.
  EXPECT_THAT(capture.messages(log::Level::Info, "corvelle::pdf::reader"),
              Contains(HasSubstr("PDFium from PDFIUM_LIB_PATH")).Times(2));
  const layout::PageLayout& scanned = layouts[1];
  EXPECT_EQ(scanned.width, 612.0f);
  EXPECT_EQ(scanned.height, 792.0f);
  EXPECT_TRUE(scanned.from_ocr);
  EXPECT_FALSE(layouts[0].from_ocr);
  ASSERT_EQ(scanned.lines.size(), 1u);
  EXPECT_EQ(scanned.lines[0].text(), "Page two is scanned");
  // The line was drawn 40 of 396 image pixels from the top of a page scaled to 792 points.
  EXPECT_NEAR(scanned.lines[0].bbox.y0, 80.0f, 12.0f);
  EXPECT_NEAR(scanned.lines[0].bbox.x0, 40.0f, 12.0f);
  // The line carries the zero-based index of the second page.
  EXPECT_EQ(scanned.lines[0].page, 1u);
}

TEST_F(HybridProvider, PageTooLargeForTheBitmapLimitIsReadAtALowerResolution) {
  // An A1 scan needs 7016 x 9933 pixels at 300 dpi, more than the limit of 8192 x 8192; it used to
  // end the run, though its text reads as well a few dpi lower.
  const auto provider = make_provider();
  log::Capture capture;
  const auto layouts = provider.extract_layouts(kPageFixtures / "a1_scan.pdf");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_TRUE(layouts[0].from_ocr);
  ASSERT_EQ(layouts[0].lines.size(), 1u);
  EXPECT_EQ(layouts[0].lines[0].text(), "15 Jan 2024 Coffee 4.50");
  const auto warnings = capture.messages(log::Level::Warn, kTarget);
  ASSERT_EQ(warnings.size(), 1u);
  // The resolution named is the highest whose bitmap fits: 1684 x 2384 points at d dpi.
  unsigned dpi = 0;
  // sscanf returns 1 only if the whole prefix matches and a number follows.
  ASSERT_EQ(std::sscanf(warnings[0].c_str(),
                        "Page 1 is too large to render at 300 dpi; rendering it at %u dpi", &dpi),
            1)
      << warnings[0];
  // Each side is truncated to whole pixels before multiplying. At 300 dpi that gives 7016 × 9933.
  const auto pixels = [](unsigned d) {
    const float scale = static_cast<float>(d) / 72.0f;
    return static_cast<std::uint64_t>(1684.0f * scale) *
           static_cast<std::uint64_t>(2384.0f * scale);
  };
  EXPECT_LE(pixels(dpi), std::uint64_t{8192} * 8192);
  // Together the two checks pin the highest fitting resolution. By this formula it is 294 dpi,
  // where 6876 × 9734 stays under 8192², while 295 dpi gives 6899 × 9767, which does not.
  EXPECT_GT(pixels(dpi + 1), std::uint64_t{8192} * 8192);
}

TEST_F(HybridProvider, ScanInsideFormsIsRecognised) {
  const auto provider = make_provider();
  log::Capture capture;
  const auto layouts = provider.extract_layouts(kPageFixtures / "form_scan.pdf");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Page 1 detected as scanned, using PP-OCR"));
  EXPECT_TRUE(layouts[0].from_ocr);
  ASSERT_EQ(layouts[0].lines.size(), 1u);
  EXPECT_EQ(layouts[0].lines[0].text(), "Scan inside a form");
}

TEST_F(HybridProvider, ScannedDateReadTogetherWithItsDescriptionBecomesADateChunk) {
  // Each row's description starts two spaces after its date, close enough for OCR to read both as
  // one region.
  const auto provider = make_provider();
  const auto layouts = provider.extract_layouts(kPageFixtures / "scanned_tight_statement.pdf");
  ASSERT_EQ(layouts.size(), 1u);
  std::size_t dated_lines = 0;
  for (const auto& line : layouts[0].lines) {
    SCOPED_TRACE(line.text());
    const std::string text = line.text();
    // Only lines shaped like "dd/dd/dddd…" count as dated rows; other lines are skipped.
    if (text.size() < 10 || text[2] != '/' || text[5] != '/') {
      continue;
    }
    ++dated_lines;
    ASSERT_GE(line.chunks.size(), 3u);
    // The date must form its own chunk, split from the description that OCR read in the same
    // region, and end before the next chunk begins.
    EXPECT_EQ(line.chunks[0].text, text.substr(0, 10));
    EXPECT_EQ(line.chunks[0].kind, layout::ChunkKind::Date);
    EXPECT_LE(line.chunks[0].bbox.x1, line.chunks[1].bbox.x0);
    EXPECT_EQ(line.chunks.back().kind, layout::ChunkKind::Amount);
  }
  // The fixture holds six dated rows.
  EXPECT_EQ(dated_lines, 6u);
}

TEST_F(HybridProvider, TurnedScanIsReadWhereTheTextIsDisplayed) {
  // A landscape scan stored as a Letter portrait page with /Rotate 90 or 270: each piece of text,
  // its left edge and baseline as displayed (points from the top-left corner). Those from 640
  // points on lie beyond the stored portrait's width.
  const struct {
    std::string_view text;
    float x;
    float baseline;
  } pieces[] = {
      {"Harborline Bank (invented)", 72, 80},
      {"02/09/2024", 72, 160},
      {"-12.80", 680, 160},
      {"Page", 640, 300},
      {"Closing balance", 72, 560},
      {"1,204.50", 660, 560},
  };
  constexpr float kTolerance = 6;  // points, OCR boxes hug the glyphs loosely
  const auto provider = make_provider();
  for (const char* file : {"turned_scan_90.pdf", "turned_scan_270.pdf"}) {
    SCOPED_TRACE(file);
    const auto layouts = provider.extract_layouts(kPageFixtures / file);
    ASSERT_EQ(layouts.size(), 1u);
    ASSERT_TRUE(layouts[0].from_ocr);
    // The layout reports the displayed landscape size, not the stored portrait one.
    EXPECT_EQ(layouts[0].width, 792.0f);
    EXPECT_EQ(layouts[0].height, 612.0f);
    for (const auto& piece : pieces) {
      SCOPED_TRACE(piece.text);
      const layout::TextChunk* found = nullptr;
      for (const auto& line : layouts[0].lines) {
        for (const auto& chunk : line.chunks) {
          // Later matches overwrite earlier ones, so the last chunk starting with the text is the
          // one checked.
          if (chunk.text.starts_with(piece.text)) {
            found = &chunk;
          }
        }
      }
      ASSERT_NE(found, nullptr);
      EXPECT_NEAR(found->bbox.x0, piece.x, kTolerance);
      // The box's bottom edge is compared with the baseline.
      EXPECT_NEAR(found->bbox.y1, piece.baseline, kTolerance);
    }
  }
}

TEST_F(HybridProvider, EmptyDocumentAndUnreadableFile) {
  const auto provider = make_provider();
  for (const char* file : {"zero_pages.pdf", "not_a_pdf.pdf"}) {
    SCOPED_TRACE(file);
    try {
      provider.extract_layouts(kPageFixtures / file);
      ADD_FAILURE() << "gave layouts for a document without a readable page";
    } catch (const Error& error) {
      // An empty document and a non-PDF file report the same load error.
      EXPECT_EQ(error.message(), "Failed to load PDF: " + (kPageFixtures / file).string());
    }
  }
}

TEST_F(HybridProvider, EmptyPageBecomesALayoutWithoutLines) {
  const auto provider = make_provider();
  const auto layouts = provider.extract_layouts(kPageFixtures / "empty_a4.pdf");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_THAT(layouts[0].lines, IsEmpty());
  // 595 × 842 points is the A4 size.
  EXPECT_EQ(layouts[0].width, 595.0f);
  EXPECT_EQ(layouts[0].height, 842.0f);
}

}  // namespace
}  // namespace corvelle::ocr
