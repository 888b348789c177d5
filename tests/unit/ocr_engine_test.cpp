/*
 * Checks OcrResult::filter_noise, which removes words judged to be noise, keeps the rest in their
 * order and writes a debug count only when it removes something.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "corvelle/core/log.hpp"
#include "corvelle/ocr/engine.hpp"

namespace corvelle::ocr {
namespace {

constexpr std::string_view kTarget = "corvelle::ocr::engine";

TEST(NoiseFilter, KeepsOrRemovesEachWord) {
  struct Case {
    const char* text;
    float confidence;
    bool kept;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In these cases, words made only of '|' and spaces, or of '|' and '.', go at any confidence.
  // Other single characters below 50 go unless they are a digit, '/', or one of the listed
  // currency signs. Words of two or more characters, a lone '.', a lone space and a NaN confidence
  // are kept.
  const Case cases[] = {
      {"|", 99.0f, false},     {"| |", 99.0f, false},  {"|.|", 90.0f, false},
      {" || ", 99.0f, false},  {"A|", 10.0f, true},    {"...", 10.0f, true},
      {".", 10.0f, true},      {"A", 49.9f, false},    {"A", 50.0f, true},
      {"7", 5.0f, true},       {"$", 5.0f, true},      {"\u20AC", 5.0f, true},
      {"\u20B9", 5.0f, true},  {"\u00A3", 5.0f, true}, {"\u00A5", 5.0f, true},
      {"/", 5.0f, true},       {"%", 5.0f, false},     {"l", 5.0f, false},
      {"\u00E9", 5.0f, false}, {"AB", 1.0f, true},     {"A", nan, true},
      {" ", 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.confidence);
    OcrResult result;
    result.words.push_back({c.text, {}, c.confidence, 0});
    result.filter_noise();
    EXPECT_EQ(result.words.size(), c.kept ? 1u : 0u);
  }
}

TEST(NoiseFilter, KeepsOrderAndLogsTheCountOnlyWhenRemoving) {
  OcrResult result;
  // At confidence 20, "|", "||", "x" and "%" are removed, leaving "DATE" and "4.50".
  for (const char* text : {"|", "DATE", "x", "4.50", "||", "%"}) {
    result.words.push_back({text, {}, 20.0f, static_cast<std::uint32_t>(result.words.size())});
  }
  {
    log::Capture capture;
    result.filter_noise();
    EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
                testing::ElementsAre("Filtered 4 noise words from OCR result"));
  }
  ASSERT_EQ(result.words.size(), 2u);
  EXPECT_EQ(result.words[0].text, "DATE");
  // "4.50" keeps region index 3 from before filtering; indexes are not renumbered.
  EXPECT_EQ(result.words[1].region_index, 3u);

  log::Capture capture;
  // A second pass over words that are already filtered removes nothing and logs nothing.
  result.filter_noise();
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace corvelle::ocr
