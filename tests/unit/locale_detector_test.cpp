/*
 * Tests locale detection over page layouts. Each locale is scored on unique keywords, common
 * keywords, currency symbols and number format, and the tests check the winner, the confidence and
 * the fallback to en_US. They also check the Info and Debug log lines written under the detector's
 * target. pages_of feeds in exactly the given strings, one chunk per line, and scores are listed
 * as unique, common, currency, number and total.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/detector.hpp"

namespace corvelle::locale::detector {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Log target that Capture filters by, so only the detector's own messages are checked.
constexpr std::string_view kTarget = "corvelle::locale::detector";

// One page per list of line texts, one chunk per line.
std::vector<layout::PageLayout> pages_of(const std::vector<std::vector<std::string>>& pages) {
  std::vector<layout::PageLayout> layouts;
  for (const auto& lines : pages) {
    layout::PageLayout page;
    // A page's index is its position in the list, starting at 0.
    page.page_index = static_cast<std::uint32_t>(layouts.size());
    float y = 0;
    for (const std::string& text : lines) {
      // Each line holds a single chunk, so the line's text is exactly the given string.
      layout::TextChunk chunk{text, {0, y, 100, y + 10}, page.page_index, layout::ChunkKind::Other};
      page.lines.push_back(layout::VisualLine::create({chunk}, page.page_index));
      y += 12;
    }
    layouts.push_back(std::move(page));
  }
  return layouts;
}

LocaleDetection detect_lines(const std::vector<std::string>& lines) {
  return detect(pages_of({lines}));
}

// No pages give confidence 0, no scores and the fallback method. Two Info lines are written, and
// no Debug scores line.
TEST(LocaleDetector, NoTextFallsBackToEnUs) {
  log::Capture capture;
  const LocaleDetection detection = detect({});
  EXPECT_EQ(detection,
            (LocaleDetection{"en_US", 0, true, DetectionMethod::Fallback, std::nullopt}));
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Locale detection: insufficient signals, falling back to en_US",
                          "Locale detection: en_US (confidence: 0.00, method: Fallback, "
                          "fallback: true)"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget), IsEmpty());
}

// "CHECKING" appears three times in different cases but counts once, for 3 unique points. Three
// points is the least that avoids fallback, and confidence 0.10 matches 3 / 30.
TEST(LocaleDetector, ThreePointsAreEnoughAndAKeywordCountsOnce) {
  log::Capture capture;
  const LocaleDetection detection = detect_lines({"Checking", "checking CHECKING"});
  EXPECT_EQ(detection, (LocaleDetection{"en_US", 0.1f, false, DetectionMethod::MultiSignal,
                                        LocaleScores{3, 0, 0, 0, 3}}));
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Locale detection: en_US (confidence: 0.10, method: MultiSignal, "
                          "fallback: false)"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("  Scores - unique: 3.0, common: 0.0, currency: 0.0, number: 0.0, "
                          "total: 3.0"));
}

// Each text scores under 3 for every locale, so each falls back and writes the same two Info lines
// as the empty case.
TEST(LocaleDetector, LessThanThreePointsFallBack) {
  for (const std::string text : {"Date Amount", "1,234.56", "SOLD 999.99", "$ $ $"}) {
    SCOPED_TRACE(text);
    log::Capture capture;
    const LocaleDetection detection = detect_lines({text});
    EXPECT_TRUE(detection.fallback);
    EXPECT_EQ(detection.locale_code, "en_US");
    EXPECT_EQ(capture.messages(log::Level::Info, kTarget).size(), 2u);
  }
}

// 30 unique points (ten hits at 3 each), 2 for three euro signs and 2.5 for one comma-decimal
// amount give 34.5. Confidence stops at 1.00.
TEST(LocaleDetector, ThirtyPointsOrMoreAreFullConfidence) {
  log::Capture capture;
  const LocaleDetection detection =
      detect_lines({"KONTOAUSZUG Verwendungszweck Buchungstext Girokonto Saldo",
                    "Betrag Datum Umsatz Gutschrift Lastschrift 1.234,56 € € €"});
  EXPECT_EQ(detection, (LocaleDetection{"de_DE", 1.0f, false, DetectionMethod::MultiSignal,
                                        LocaleScores{30, 0, 2, 2.5f, 34.5f}}));
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Locale detection: de_DE (confidence: 1.00, method: MultiSignal, "
                          "fallback: false)"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("  Scores - unique: 30.0, common: 0.0, currency: 2.0, number: 2.5, "
                          "total: 34.5"));
}

// Currency points need three of the locale's own symbols, and two give nothing. Number points need
// amounts all in the locale's style: mixing US and European amounts scores 0.
TEST(LocaleDetector, ScoresEachSignal) {
  const struct {
    std::vector<std::string> lines;
    std::string code;
    LocaleScores scores;
  } kCases[] = {
      // A European-style amount favours comma-decimal locales only.
      {{"SOLDE 1.234,56"}, "fr_FR", {3, 0, 0, 2.5f, 5.5f}},
      {{"SOLDE 1,234.56"}, "fr_FR", {3, 0, 0, 0, 3}},
      {{"SOLDE 999,99 1.234,56 2,345.67"}, "fr_FR", {3, 0, 0, 0, 3}},
      {{"Balance 1,234.56 9,999,999.00"}, "en_US", {0, 1, 0, 2.5f, 3.5f}},
      // The locale's own currency three times, not twice.
      {{"Saldo €1 €2 €3"}, "de_DE", {3, 0, 2, 0, 5}},
      {{"Saldo €1 €2"}, "de_DE", {3, 0, 0, 0, 3}},
      {{"Sort code £1 £2 £3"}, "en_GB", {3, 0, 2, 0, 5}},
      // Keywords compare upper-cased on both sides, accents and CJK included.
      {{"relevé de compte", "crédit"}, "fr_FR", {6, 0, 0, 0, 6}},
      {{"交易明细 ¥ ¥ ¥"}, "zh_CN", {3, 0, 2, 0, 5}},
      // Lines and pages are joined by one space, so a keyword may run across them.
      {{"ACCOUNT", "ACTIVITY"}, "en_US", {3, 0, 0, 0, 3}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines.front());
    const LocaleDetection detection = detect_lines(c.lines);
    EXPECT_EQ(detection.locale_code, c.code);
    EXPECT_EQ(detection.scores, c.scores);
  }
  // Pages are also joined by a space, so "ENDING BALANCE" scores as a unique keyword and "BALANCE"
  // adds 1 common point.
  EXPECT_EQ(detect(pages_of({{"ENDING"}, {"BALANCE"}})).scores, (LocaleScores{3, 1, 0, 0, 4}));
}

TEST(LocaleDetector, TiesGoToEnUsOrToTheFirstLocale) {
  // en_US and en_GB share these common words; a near-tie keeps en_US.
  EXPECT_EQ(detect_lines({"Date Description Amount Balance"}).locale_code, "en_US");
  // en_GB needs strictly more points.
  EXPECT_EQ(detect_lines({"Date Description Money in"}).locale_code, "en_GB");
  // Two other locales with equal totals: the first registered wins.
  EXPECT_EQ(detect_lines({"Saldo Solde"}).locale_code, "de_DE");
}

}  // namespace
}  // namespace corvelle::locale::detector
