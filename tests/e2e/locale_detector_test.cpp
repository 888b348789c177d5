/*
 * Checks that the locale detector, given the text layouts of a PDF, names the locale of each
 * statement fixture by several signals and falls back on pages that carry none. Every test holds a
 * ScopedEnv built from PDFIUM_LIB_PATH and the real PDFium path, so layouts are read through that
 * library.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvelle/locale/detector.hpp"
#include "scoped_environment.hpp"
#include "text_layouts.hpp"

namespace corvelle::locale::detector {
namespace {

namespace fs = std::filesystem;
using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedEnv;

const fs::path kStatements = fs::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/statements";

class StatementLocale : public ::testing::Test {
 protected:
  ScopedEnv env_{"PDFIUM_LIB_PATH", kRealPdfium.string()};
};

TEST_F(StatementLocale, EachLocalesStatementIsDetected) {
  const struct {
    std::string fixture;
    std::string code;
  } kCases[] = {
      {"en_us_checking", "en_US"},   {"en_gb_current", "en_GB"},
      {"de_de_girokonto", "de_DE"},  {"fr_fr_compte_courant", "fr_FR"},
      {"zh_cn_debit_card", "zh_CN"},
  };
  for (const auto& [fixture, code] : kCases) {
    SCOPED_TRACE(fixture);
    const LocaleDetection detection =
        detect(corvelle::testing::read_text_layouts(kStatements / (fixture + ".pdf")));
    EXPECT_EQ(detection.locale_code, code);
    EXPECT_FALSE(detection.fallback);
    EXPECT_EQ(detection.method, DetectionMethod::MultiSignal);
    ASSERT_TRUE(detection.scores.has_value());
    // Every fixture must reach a total score of at least 3 across its signals, not just the right
    // code.
    EXPECT_GE(detection.scores->total, 3.0f);
  }
}

TEST_F(StatementLocale, PagesWithoutSignalsFallBack) {
  for (const std::string page : {"empty_a4.pdf", "text_line.pdf", "dates.pdf"}) {
    SCOPED_TRACE(page);
    const LocaleDetection detection =
        detect(corvelle::testing::read_text_layouts(corvelle::testing::kPageFixtures / page));
    // A fallback is compared as a whole: en_US, score 0, fallback set, the Fallback method and no
    // scores.
    EXPECT_EQ(detection,
              (LocaleDetection{"en_US", 0, true, DetectionMethod::Fallback, std::nullopt}));
  }
}

}  // namespace
}  // namespace corvelle::locale::detector
