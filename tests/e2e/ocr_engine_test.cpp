/*
 * Runs the PP-OCR engine end to end on fixture images: a single text line, a statement page, the
 * same page turned, a pixel buffer that is too short and a blank page. All tests share one engine
 * from installed_engine, which sets ORT_DYLIB_PATH before the models are created. Recognised words
 * are matched against the generator's listings by text and by box position within a pixel
 * tolerance. Log lines captured under kTarget check the deskew and detection steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/ppocr_engine.hpp"
#include "edit_distance.hpp"
#include "ocr_fixtures.hpp"

namespace corvelle::ocr {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";

const PPOcrEngine& installed_engine() {
  // A function-local static is initialised once, on first use, so the library path is set before
  // the only create call and every test reuses the loaded models.
  static const PPOcrEngine engine = [] {
    ::setenv("ORT_DYLIB_PATH", CORVELLE_BINARY_DIR "/libonnxruntime.so", 1);
    return PPOcrEngine::create(CORVELLE_SOURCE_DIR "/models/ppocr");
  }();
  return engine;
}

TEST(OcrEngine, ReadsATextLine) {
  const auto decoded = installed_engine().recognize_text(fixtures::read_pnm("line.ppm"));
  EXPECT_EQ(decoded.text, fixtures::read_listing("line.txt").front().text);
  // The bounds on both sides require a confidence on a 0 to 100 scale.
  EXPECT_GT(decoded.confidence, 80.0f);
  EXPECT_LE(decoded.confidence, 100.0f);
}

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Dates and amounts, the texts the parser needs exactly.
bool is_number(const std::string& text) {
  // An empty text also counts as a number here, so it would have to match exactly.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '/'; });
}

// Every drawn item is read by one word whose box lies around the item's ink. The recogniser may
// drop the spaces between words and misread a letter, so words match up to one edit without
// spaces; dates and amounts must match exactly.
void expect_items_read(const OcrResult& result, const std::vector<fixtures::DrawnItem>& items,
                       float tolerance) {
  for (const auto& item : items) {
    SCOPED_TRACE(item.text);
    const std::string expected = without_spaces(item.text);
    // "Coffee Shop" matches a read "CoffeShop": without spaces they differ by one edit, which is
    // allowed for words. An amount such as "4.50" must be read exactly.
    const std::size_t allowed = is_number(item.text) ? 0 : 1;
    const float centre_y = (item.box.y0 + item.box.y1) / 2;
    const OcrWord* found = nullptr;
    for (const OcrWord& word : result.words) {
      // The score adds the offset of the vertical centres to the offset of the left edges. For an
      // item centred at y 100 with x0 50, a word centred at 104 with x0 47 scores 7. The nearest
      // matching word wins, so repeated texts are paired with the right occurrence.
      const auto distance = [&](const OcrWord& w) {
        return std::fabs((w.bbox.y0 + w.bbox.y1) / 2 - centre_y) +
               std::fabs(w.bbox.x0 - item.box.x0);
      };
      // The strict comparison keeps the earlier word on a tie.
      if (corvelle::testing::edit_distance(without_spaces(word.text), expected) <= allowed &&
          (found == nullptr || distance(word) < distance(*found))) {
        found = &word;
      }
    }
    // In a void helper ASSERT returns at once, so the items after a missing one are not checked.
    ASSERT_NE(found, nullptr);
    // Centres are compared instead of y0 and y1, so a box that is taller or shorter than the ink
    // still passes. Both horizontal edges must lie within the tolerance.
    EXPECT_NEAR((found->bbox.y0 + found->bbox.y1) / 2, (item.box.y0 + item.box.y1) / 2, tolerance);
    EXPECT_NEAR(found->bbox.x0, item.box.x0, tolerance);
    EXPECT_NEAR(found->bbox.x1, item.box.x1, tolerance);
  }
}

TEST(OcrEngine, ReadsAStatementPage) {
  const PPOcrEngine& engine = installed_engine();
  // The capture must exist before recognize so that it records the engine's messages.
  log::Capture capture;
  const OcrResult result =
      engine.recognize(fixtures::rendered_page(fixtures::read_pnm("page.pgm"), 2));
  EXPECT_EQ(result.page_index, 2u);
  EXPECT_EQ(result.image_width, 1160u);
  EXPECT_EQ(result.image_height, 700u);
  expect_items_read(result, fixtures::read_listing("page.txt"), 12.0f);
  // The skew angle is logged at debug level even when no correction follows.
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget), Contains(StartsWith("Skew angle ")));
}

TEST(OcrEngine, DeskewsATurnedPageAndReadsIt) {
  const PPOcrEngine& engine = installed_engine();
  log::Capture capture;
  const OcrResult result =
      engine.recognize(fixtures::rendered_page(fixtures::read_pnm("page_rotated.pgm"), 0));
  const auto info = capture.messages(log::Level::Info, kTarget);
  // Exactly one info message is allowed, and it must announce the deskew.
  ASSERT_EQ(info.size(), 1u);
  EXPECT_THAT(info[0], StartsWith("Detected skew angle: "));
  EXPECT_THAT(info[0], HasSubstr("°, applying deskew correction"));
  // std::stof stops at the degree sign, so "Detected skew angle: 2.05°, ..." yields 2.05.
  const float angle = std::stof(info[0].substr(std::string("Detected skew angle: ").size()));
  EXPECT_NEAR(angle, 2.0f, 0.3f);
  // The tolerance is looser than the 12 pixels used for the unturned page.
  expect_items_read(result, fixtures::read_listing("page.txt"), 16.0f);
}

TEST(OcrEngine, RejectsAPageBufferShorterThanItsSize) {
  pdf::RenderedPage page = fixtures::rendered_page(RgbImage(40, 30), 0);
  // rendered_page gives four bytes per pixel, so this leaves 40 × 30 × 4 − 1 bytes, one short of
  // the stated size.
  page.pixels.pop_back();
  try {
    installed_engine().recognize(page);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "Failed to create image buffer from rendered page");
    // The error stands alone, with no wrapped cause.
    EXPECT_TRUE(error.causes().empty());
  }
}

TEST(OcrEngine, ReturnsNoWordsForABlankPageAndUsesOnlyTheBufferItNeeds) {
  const PPOcrEngine& engine = installed_engine();
  pdf::RenderedPage page = fixtures::rendered_page(RgbImage(300, 200), 4);
  // Seven spare bytes past width × height × 4 must be ignored; the result still reports 300 × 200.
  page.pixels.resize(page.pixels.size() + 7, 0);
  log::Capture capture;
  const OcrResult result = engine.recognize(page);
  EXPECT_TRUE(result.words.empty());
  EXPECT_EQ(result.page_index, 4u);
  EXPECT_EQ(result.image_width, 300u);
  EXPECT_EQ(result.image_height, 200u);
  // ElementsAre requires exactly these three messages in this order.
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ::testing::ElementsAre("Skew angle 0.00° too small, skipping deskew",
                                     "DBPostProcess: 0 valid boxes after filtering",
                                     "Detected 0 text regions"));
  // Nothing may be logged under the other engine target.
  EXPECT_TRUE(capture.messages(log::Level::Debug, "corvelle::ocr::engine").empty());
}

}  // namespace
}  // namespace corvelle::ocr
