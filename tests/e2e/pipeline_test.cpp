/*
 * Runs the built program as a child process, from the source tree, and checks its exit status, its
 * JSON on standard output and its log on standard error. Every test goes through `corvelle()`,
 * which fixes the log level and style and removes the variables that locate PDFium, the OCR
 * runtime and the models, so the program's own defaults apply unless a case sets one. Log lines
 * are matched by substring or suffix, because each one starts with a time that varies.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.hpp"
#include "scoped_environment.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ProcessResult;

// Relative to the source directory, which is the child's working directory, not necessarily the
// test's.
constexpr const char* kStatement = "tests/fixtures/statements/en_us_checking.pdf";

// The program run from the repository root, where its defaults find PDFium and the models.
ProcessResult corvelle(std::vector<std::string> args,
                       std::map<std::string, std::optional<std::string>> env = {}) {
  // `emplace` leaves a key the caller already gave untouched, so these are only defaults: a case
  // passing {"CORVELLE_LOG", "debug"} keeps debug, and a case setting PPOCR_MODEL_DIR overrides
  // the removal below.
  env.emplace("CORVELLE_LOG", "info");
  env.emplace("CORVELLE_LOG_STYLE", "never");
  // A nullopt value makes `exec_program` unset the variable in the child, so a value in the test's
  // own environment cannot leak in.
  env.emplace("PPOCR_MODEL_DIR", std::nullopt);
  env.emplace("PDFIUM_LIB_PATH", std::nullopt);
  env.emplace("ORT_DYLIB_PATH", std::nullopt);
  // Running in the source directory lets relative fixture paths and the default "models/ppocr"
  // resolve.
  return testing_support::run_process(CORVELLE_BINARY, args, env, CORVELLE_SOURCE_DIR);
}

TEST(Pipeline, RunsWithTheDefaultsFromTheRepositoryRoot) {
  // Debug level is needed for the "Provider extracted 2 pages" line, which is logged at DEBUG.
  const auto result = corvelle({"-i", kStatement}, {{"CORVELLE_LOG", "debug"}});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("\"transactions\": ["));
  // Levels are padded to five characters, hence two spaces after INFO; the trailing newline makes
  // each check cover the whole rest of the line.
  EXPECT_THAT(result.err, HasSubstr("INFO  corvelle] Using PP-OCR for text extraction (models: "
                                    "models/ppocr)\n"));
  EXPECT_THAT(result.err, HasSubstr("INFO  corvelle] Processing PDF with custom provider: " +
                                    std::string(kStatement) + "\n"));
  EXPECT_THAT(result.err, HasSubstr("DEBUG corvelle] Provider extracted 2 pages\n"));
  EXPECT_THAT(result.err, HasSubstr("INFO  corvelle] Extracted 1 accounts with 24 total "
                                    "transactions\n"));
}

TEST(Pipeline, MixedDocumentSendsOnlyItsScannedPageToOcr) {
  const auto result = corvelle({"-i", "tests/fixtures/pages/mixed.pdf"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("INFO  corvelle::ocr::provider] Page 2 detected as scanned, "
                                    "using PP-OCR\n"));
  // Page 1 of this fixture has text and must not be sent to OCR.
  EXPECT_THAT(result.err, Not(HasSubstr("Page 1 detected as scanned")));
  EXPECT_THAT(result.out, HasSubstr("\"total_pages\": 2"));
}

// A document whose pages are read but give no transaction is still written, with status 0, and
// a warning says so after the count of what was extracted; a document with transactions has no
// such warning.
TEST(Pipeline, DocumentWithoutTransactionsIsWrittenWithAWarning) {
  const struct {
    const char* input;
    const char* extracted;
    const char* warning;  // none when empty
  } cases[] = {
      {"tests/fixtures/pages/text_line.pdf", "0 accounts with 0 total transactions",
       "No transaction found in the statement's 1 page"},
      {"tests/fixtures/pages/mixed.pdf", "0 accounts with 0 total transactions",
       "No transaction found in the statement's 2 pages"},
      {kStatement, "1 accounts with 24 total transactions", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = corvelle({"-i", c.input});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string extracted = fmt::format("INFO  corvelle] Extracted {}\n", c.extracted);
    // The position of the count line is kept so that the line right after it can be cut out below.
    const auto at = result.err.find(extracted);
    ASSERT_NE(at, std::string::npos) << result.err;
    // An empty `warning` marks a case with transactions, which must have no warning at all.
    if (*c.warning == '\0') {
      EXPECT_THAT(result.err, Not(HasSubstr("No transaction found")));
      continue;
    }
    const auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["accounts"], nlohmann::json::array());
    // The next log line, its time left out.
    const std::string next = result.err.substr(at + extracted.size());
    // If no newline follows, `find` gives npos, npos + 1 wraps to 0, the substring is empty and
    // `EndsWith` fails, so a missing next line is still caught.
    EXPECT_THAT(next.substr(0, next.find('\n') + 1),
                EndsWith(fmt::format(" WARN  corvelle] {}\n", c.warning)));
  }
}

// Each case must exit with 1, write nothing to standard output and end standard error with a
// single report that has no "Caused by:" chain.
TEST(Pipeline, ModelDirectoryFailureIsOneMessageWithoutCauses) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    const char* report;
  } cases[] = {
      {{"-i", kStatement, "--model-dir", "/nonexistent/models"},
       {},
       "Error: PP-OCR models not found at '/nonexistent/models'. Please ensure the models are "
       "installed. Error: Detection model not found in /nonexistent/models\n"},
      {{"-i", kStatement, "--model-dir", ""},
       {},
       "Error: PP-OCR models not found at ''. Please ensure the models are installed. Error: "
       "Detection model not found in \n"},
      {{"-i", kStatement},
       {{"PPOCR_MODEL_DIR", "/nonexistent/env"}},
       "Error: PP-OCR models not found at '/nonexistent/env'. Please ensure the models are "
       "installed. Error: Detection model not found in /nonexistent/env\n"},
      // The option wins over the variable.
      {{"-i", kStatement, "--model-dir", "/nonexistent/option"},
       {{"PPOCR_MODEL_DIR", "models/ppocr"}},
       "Error: PP-OCR models not found at '/nonexistent/option'. Please ensure the models are "
       "installed. Error: Detection model not found in /nonexistent/option\n"},
  };
  // The second case shows an empty --model-dir is used as given (reported as ''), unlike an empty
  // PPOCR_MODEL_DIR, which the next test treats as unset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const auto result = corvelle(c.args, c.env);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, EndsWith(c.report));
    EXPECT_THAT(result.err, Not(HasSubstr("Caused by:")));
  }
}

// Falls back to the default directory, so the run succeeds.
TEST(Pipeline, EmptyModelDirectoryVariableCountsAsUnset) {
  const auto result = corvelle({"-i", kStatement}, {{"PPOCR_MODEL_DIR", ""}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("(models: models/ppocr)"));
}

TEST(Pipeline, UnreadablePdfsAreReportedAfterTheModelsLoad) {
  const struct {
    const char* input;
    const char* cause;
  } cases[] = {
      {"/nonexistent/statement.pdf", "No such file or directory"},
      {"tests/fixtures/pages/not_a_pdf.pdf", "PDFium error 3"},
      {"tests/fixtures/pages/truncated.pdf", "PDFium error 3"},
      {"tests/fixtures/pages/encrypted.pdf", "PDFium error 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = corvelle({"-i", c.input});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Both positions must be found and the model line must come first, which shows the models load
    // before the input is read.
    const auto models = result.err.find("Loaded PP-OCR recognition model");
    const auto report = result.err.find(std::string("Error: Failed to load PDF: ") + c.input +
                                        "\n\nCaused by:\n    ");
    ASSERT_NE(models, std::string::npos) << result.err;
    ASSERT_NE(report, std::string::npos) << result.err;
    EXPECT_LT(models, report);
    // The cause is looked for only after the report, so a match elsewhere in the log does not
    // count.
    EXPECT_THAT(result.err.substr(report), HasSubstr(c.cause));
  }
}

// Date, description, amount and page of every transaction in a JSON document of the program or
// of a fixture's truth.
std::vector<std::string> transactions_of(const nlohmann::json& transactions) {
  // `at` throws on a missing field and `get` throws on a wrong type, so a malformed document fails
  // the test instead of comparing as empty.
  std::vector<std::string> rows;
  for (const auto& t : transactions) {
    rows.push_back(fmt::format("{} | {} | {} | page {}", t.at("date").get<std::string>(),
                               t.at("description").get<std::string>(),
                               t.at("amount").get<std::string>(), t.at("page").get<int>()));
  }
  return rows;
}

TEST(Pipeline, TurnedAndWatermarkedStatementPagesGiveEveryTransaction) {
  // Landscape pages stored turned by /Rotate 90 and 270, and a page under diagonal watermarks.
  for (const std::string fixture : {"rotated_statement", "watermarked_statement"}) {
    SCOPED_TRACE(fixture);
    // Built from CORVELLE_SOURCE_DIR because the truth file is opened by the test process, whose
    // working directory is not set here.
    const fs::path pages = fs::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/pages";
    std::ifstream in(pages / (fixture + ".json"));
    const auto truth = nlohmann::json::parse(in);
    const auto result = corvelle({"-i", (pages / (fixture + ".pdf")).string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    ASSERT_EQ(document.at("accounts").size(), 1u);
    // Rows are compared as whole strings so that a mismatch prints readable lines of date,
    // description, amount and page.
    EXPECT_EQ(transactions_of(document.at("accounts")[0].at("transactions")),
              transactions_of(truth.at("transactions")));
  }
}

TEST(Pipeline, OutputFailuresLeaveNoFileBehind) {
  testing::TempDir dir;
  const fs::path csv = dir.path() / "out.csv";
  // The format name is matched case-sensitively: "CSV" is refused even though 'csv' is accepted.
  const auto upper = corvelle({"-i", kStatement, "-f", "CSV", "-o", csv.string()});
  EXPECT_EQ(upper.status, 1);
  EXPECT_THAT(upper.err, EndsWith("Error: Unsupported format: CSV. Use 'json' or 'csv'\n"));
  EXPECT_FALSE(fs::exists(csv));

  const fs::path missing = dir.path() / "missing" / "out.json";
  // The parent directory of the output does not exist, so opening it fails with the OS error.
  const auto no_dir = corvelle({"-i", kStatement, "-o", missing.string()});
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_THAT(no_dir.err, EndsWith("Error: No such file or directory (os error 2)\n"));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace corvelle
