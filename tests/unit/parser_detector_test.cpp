/*
 * Unit tests for bank hook registration and fingerprint-based bank detection. They check both the
 * returned values and the debug and info messages captured under each log target. hooks_with
 * builds scripted hook sets so the registry tests can register duplicate ids. detect takes (id,
 * fingerprint) pairs and page layouts. The table cases pin down how required patterns, keywords
 * and the keyword minimum combine into the logged score and the 0.5 detection threshold.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/parser/detector.hpp"
#include "corvelle/parser/hooks.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser {
namespace {

using detector::BankFingerprint;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::line_at;
using testing::page_of;
using testing::page_of_texts;

// Captured messages are filtered by these targets, so a message logged under any other target
// would not match.
constexpr std::string_view kDetectorTarget = "corvelle::parser::detector";
constexpr std::string_view kHooksTarget = "corvelle::parser::hooks";

// The registry takes ownership of each hook set. The scripted hook set answers fingerprint from
// the print field, and the lookups below rely on that.
std::unique_ptr<hooks::BankHooks> hooks_with(std::string id, BankFingerprint fingerprint) {
  auto hooks = std::make_unique<testing::ScriptedHooks>();
  hooks->id = std::move(id);
  hooks->print = std::move(fingerprint);
  return hooks;
}

// Duplicate ids are kept, not replaced. bank_ids and fingerprints list all three in registration
// order, while get returns the first match and compares ids case-sensitively.
TEST(HooksRegistry, RegistersInOrderAndLooksUpTheFirstWithAnId) {
  log::Capture capture;
  hooks::HooksRegistry registry;
  registry.register_hooks(hooks_with("one", BankFingerprint{}));
  registry.register_hooks(hooks_with("two", BankFingerprint{{"A"}, {}, 0}));
  registry.register_hooks(hooks_with("two", BankFingerprint{{"B"}, {}, 0}));

  EXPECT_THAT(capture.messages(log::Level::Debug, kHooksTarget),
              ElementsAre("Registered bank hooks: one", "Registered bank hooks: two",
                          "Registered bank hooks: two"));
  EXPECT_THAT(registry.bank_ids(), ElementsAre("one", "two", "two"));
  ASSERT_NE(registry.get("two"), nullptr);
  EXPECT_EQ(registry.get("two")->fingerprint().required_patterns, std::vector<std::string>{"A"});
  EXPECT_EQ(registry.get("TWO"), nullptr);
  EXPECT_EQ(registry.get("three"), nullptr);

  const auto pairs = registry.fingerprints();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[2].first, "two");
  EXPECT_EQ(pairs[2].second.required_patterns, std::vector<std::string>{"B"});
}

// Empty input on either side gives no result and logs nothing, not even the could-not-detect
// message.
TEST(BankDetector, NoPagesOrNoSetsGiveNothingAndLogNothing) {
  log::Capture capture;
  EXPECT_EQ(detector::detect({{"bank", BankFingerprint{}}}, {}), std::nullopt);
  EXPECT_EQ(detector::detect({}, std::vector{page_of_texts({"Statement"})}), std::nullopt);
  EXPECT_THAT(capture.records(), IsEmpty());
}

// Read together, the expected scores fit one split. All required patterns present add 0.50, or
// 0.25 when there are none, and any missing pattern gives 0.00. Keywords add 0.50 times the
// fraction hit once hits reach the minimum, nothing below it, and 0.25 when there are none.
// Patterns match case-insensitively anywhere, even across pages. A keyword must equal a whole
// chunk, so TRANS misses the Trans Date chunk.
TEST(BankDetector, ScoresPatternsAndWholeChunkKeywords) {
  const std::vector<layout::PageLayout> pages = {
      page_of({line_at(100, {{"Acme Bank", 10, 90}, {"Date", 100, 140}}),
               line_at(120, {{"Trans Date", 10, 90}, {"acme-online", 100, 190}})}),
      page_of_texts({"Second page"}, 1)};

  struct Case {
    const char* name;
    BankFingerprint fingerprint;
    std::string score_line;
  };
  const std::vector<Case> cases = {
      {"first pattern missing", {{"Other Bank", "Acme"}, {"DATE"}, 1}, "0.00"},
      {"later pattern missing", {{"Acme", "Missing"}, {"DATE"}, 1}, "0.00"},
      {"patterns across pages", {{"acme BANK", "second PAGE"}, {}, 0}, "0.75"},
      {"one of two keywords", {{"ACME-ONLINE"}, {"date", "BALANCE"}, 1}, "0.75"},
      {"no keyword hit", {{"Acme"}, {"TRANS", "BALANCE"}, 1}, "0.50"},
      {"hits below minimum", {{"Acme"}, {"DATE", "BALANCE"}, 2}, "0.50"},
      {"keywords only, half", {{}, {"DATE", "BALANCE"}, 1}, "0.50"},
      {"keywords only, all", {{}, {"DATE", "TRANS DATE"}, 2}, "0.75"},
      {"keywords only, none", {{}, {"BALANCE"}, 0}, "0.25"},
      {"both empty", {{}, {}, 0}, "0.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture capture;
    const auto id = detector::detect({{"acme", c.fingerprint}}, pages);
    EXPECT_THAT(capture.messages(log::Level::Debug, kDetectorTarget),
                ElementsAre("Bank detection score for acme: " + c.score_line));
    // A score of exactly 0.50 counts as detected, as in the both-empty case.
    const bool detected = std::stof(c.score_line) >= 0.5f;
    EXPECT_EQ(id, detected ? std::optional<std::string>("acme") : std::nullopt);
    EXPECT_THAT(capture.messages(log::Level::Info, kDetectorTarget),
                ElementsAre(detected ? "Detected bank: acme (confidence: " + c.score_line + ")"
                                     : "Could not detect bank, using generic parser"));
  }
}

// With 20 fillers the keyword is on the 21st line and is ignored, scoring 0.25. Erasing one filler
// puts it on the 20th line, where it counts and scores 0.75.
TEST(BankDetector, KeywordsCountOnlyOnTheFirstTwentyLinesOfEachPage) {
  std::vector<std::string> texts(20, "filler");
  texts.push_back("DATE");
  const std::vector<layout::PageLayout> late = {page_of_texts(texts)};
  const BankFingerprint fingerprint{{}, {"DATE"}, 1};

  EXPECT_EQ(detector::detect({{"bank", fingerprint}}, late), std::nullopt);

  texts.erase(texts.begin());
  const std::vector<layout::PageLayout> early = {page_of_texts(texts)};
  EXPECT_EQ(detector::detect({{"bank", fingerprint}}, early), "bank");
}

// A tie keeps the earlier entry. low hits one of two keywords (0.75) and loses to high's one of
// one (1.00).
TEST(BankDetector, EqualScoresKeepTheFirstAndAHigherScoreWins) {
  const std::vector<layout::PageLayout> pages = {page_of_texts({"ACME", "DATE"})};
  log::Capture capture;
  EXPECT_EQ(detector::detect({{"first", BankFingerprint{{"ACME"}, {}, 0}},
                              {"second", BankFingerprint{{"ACME"}, {}, 0}}},
                             pages),
            "first");
  EXPECT_EQ(detector::detect({{"low", BankFingerprint{{"ACME"}, {"DATE", "X"}, 1}},
                              {"high", BankFingerprint{{"ACME"}, {"DATE"}, 1}}},
                             pages),
            "high");
  EXPECT_THAT(capture.messages(log::Level::Info, kDetectorTarget),
              ElementsAre("Detected bank: first (confidence: 0.75)",
                          "Detected bank: high (confidence: 1.00)"));
}

}  // namespace
}  // namespace corvelle::parser
