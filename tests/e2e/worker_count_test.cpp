/*
 * Runs the program binary on every fixture statement with CORVELLE_THREADS set to 1, 2 and 8, and
 * to a count far above any machine's. Each run is compared byte for byte with the recorded
 * outputs: standard output with the fixture's .json, and standard error, once without_times has
 * removed its timestamps, with its .log. fixture_names finds the fixtures by listing the PDFs in
 * the statements directory, so a PDF added there is tested only once its outputs have been
 * recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "process.hpp"

// Worker counts change how the OCR work is spread over threads, never what comes out: every
// fixture statement gives the recorded document and default-level log with any count.
namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing_support::without_times;

const fs::path kSourceDir = CORVELLE_SOURCE_DIR;
const fs::path kStatements = kSourceDir / "tests/fixtures/statements";
const fs::path kOutputs = kSourceDir / "tests/fixtures/outputs";

// directory_iterator gives no fixed order, so the names are sorted to keep the list of generated
// tests stable from run to run.
std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kStatements)) {
    if (entry.path().extension() == ".pdf") {
      // The stem, such as "en_us_checking" from "en_us_checking.pdf", names both the recorded
      // outputs and the test.
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT rather than ASSERT: a missing file reads as empty, so the comparison that follows fails
  // as well and prints the difference.
  EXPECT_TRUE(in) << "missing " << path << "; scripts/record-outputs writes it";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

testing_support::ProcessResult run_with_threads(const std::string& fixture,
                                                const std::string& threads) {
  // The path variables are unset so the program finds pdfium and its models by its own defaults,
  // the log filter is unset so the log comes out at the default level it was recorded at, and the
  // style "never" keeps colour codes out of it. The relative input path resolves because the
  // working directory is the source root.
  return testing_support::run_process(CORVELLE_BINARY,
                                      {"-i", "tests/fixtures/statements/" + fixture + ".pdf"},
                                      {{"CORVELLE_THREADS", threads},
                                       {"CORVELLE_LOG", std::nullopt},
                                       {"CORVELLE_LOG_STYLE", "never"},
                                       {"PDFIUM_LIB_PATH", std::nullopt},
                                       {"PPOCR_MODEL_DIR", std::nullopt},
                                       {"ORT_DYLIB_PATH", std::nullopt}},
                                      kSourceDir.string());
}

class SameOutputWithAnyWorkerCount : public ::testing::TestWithParam<std::tuple<std::string, int>> {
};

TEST_P(SameOutputWithAnyWorkerCount, PrintsTheRecordedDocumentAndLog) {
  const auto& [fixture, threads] = GetParam();
  const auto result = run_with_threads(fixture, std::to_string(threads));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, read_file(kOutputs / (fixture + ".json")));
  EXPECT_EQ(without_times(result.err), read_file(kOutputs / (fixture + ".log")));
}

// A count far above the machine's is held to one worker per hardware thread: no thread pool of a
// million threads, and nothing said about it beyond the usual log.
TEST(HugeWorkerCount, IsCappedAndPrintsTheRecordedDocumentAndLog) {
  for (const std::string fixture : {"en_us_checking", "en_us_checking_scanned"}) {
    SCOPED_TRACE(fixture);
    const auto result = run_with_threads(fixture, "1000000");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, read_file(kOutputs / (fixture + ".json")));
    EXPECT_EQ(without_times(result.err), read_file(kOutputs / (fixture + ".log")));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SameOutputWithAnyWorkerCount,
                         ::testing::Combine(::testing::ValuesIn(fixture_names()),
                                            ::testing::Values(1, 2, 8)),
                         [](const auto& test) {
                           // Yields names such as "en_us_checking_threads_8"; gtest accepts only
                           // letters, digits and underscores here, so fixture stems must keep to
                           // those.
                           return std::get<0>(test.param) + "_threads_" +
                                  std::to_string(std::get<1>(test.param));
                         });

}  // namespace
}  // namespace corvelle
