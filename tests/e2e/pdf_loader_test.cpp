/*
 * End-to-end tests of how init_pdfium finds and loads the PDFium library. Each test copies a real
 * or fake library into a temporary directory, moves the working directory and sets or unsets
 * PDFIUM_LIB_PATH, all undone when the scope ends. It then checks the thrown Error's message and
 * causes, or the log lines captured under the reader's target. Loading the fake library fails with
 * a cause that names FPDFBitmap_Destroy.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/pdf/pdfium.hpp"
#include "scoped_environment.hpp"

namespace corvelle::pdf::reader {
namespace {

namespace fs = std::filesystem;
using corvelle::testing::kRealPdfium;
using corvelle::testing::ScopedCwd;
using corvelle::testing::ScopedEnv;
using corvelle::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Log target under which the loader's messages are captured and filtered in these tests.
constexpr std::string_view kTarget = "corvelle::pdf::reader";
const fs::path kFakePdfium = CORVELLE_FAKE_PDFIUM;

// Parent directories are created first because copy_file does not create them, and copy_file fails
// if `where` already exists.
void place(const fs::path& library, const fs::path& where) {
  fs::create_directories(where.parent_path());
  fs::copy_file(library, where);
}

// Returns the Error that init_pdfium throws. If loading succeeds, a non-fatal failure is recorded
// and an Error with an empty message is returned, so the test still runs its own checks.
Error init_error() {
  try {
    init_pdfium();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "init_pdfium succeeded";
  return Error("");
}

// A real library sits in the working directory, yet loading fails. A configured path is tried
// alone, with no fallback to the relative candidates.
TEST(PdfiumLoading, ConfiguredPathIsTheOnlyCandidate) {
  TempDir dir;
  place(kRealPdfium, dir.path() / "libpdfium.so");
  ScopedCwd cwd(dir.path());
  const std::string missing = (dir.path() / "missing/libpdfium.so").string();
  ScopedEnv env("PDFIUM_LIB_PATH", missing);
  log::Capture capture;

  const Error error = init_error();
  EXPECT_EQ(error.message(), "Failed to load PDFium from PDFIUM_LIB_PATH: " + missing);
  ASSERT_EQ(error.causes().size(), 1u);
  EXPECT_THAT(error.causes()[0], HasSubstr("missing/libpdfium.so"));
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Loading PDFium from PDFIUM_LIB_PATH: " + missing));
}

TEST(PdfiumLoading, EmptyConfiguredPathIsTriedLikeAnyOther) {
  TempDir dir;
  place(kRealPdfium, dir.path() / "libpdfium.so");
  ScopedCwd cwd(dir.path());
  // An empty value still counts as set, so it is tried and fails instead of falling back.
  ScopedEnv env("PDFIUM_LIB_PATH", "");
  const Error error = init_error();
  EXPECT_EQ(error.message(), "Failed to load PDFium from PDFIUM_LIB_PATH: ");
  EXPECT_EQ(error.causes().size(), 1u);
}

TEST(PdfiumLoading, ConfiguredLibraryLackingAFunctionFailsWithTheMissingName) {
  ScopedEnv env("PDFIUM_LIB_PATH", kFakePdfium.string());
  const Error error = init_error();
  EXPECT_EQ(error.message(), "Failed to load PDFium from PDFIUM_LIB_PATH: " + kFakePdfium.string());
  ASSERT_EQ(error.causes().size(), 1u);
  EXPECT_THAT(error.causes()[0], HasSubstr("FPDFBitmap_Destroy"));
}

// From dir/work, the relative candidate ../pdfium/lib/libpdfium.so reaches the copy placed one
// level up.
TEST(PdfiumLoading, UnsetVariableFindsTheLibraryOneDirectoryUp) {
  TempDir dir;
  place(kRealPdfium, dir.path() / "pdfium/lib/libpdfium.so");
  fs::create_directory(dir.path() / "work");
  ScopedCwd cwd(dir.path() / "work");
  ScopedEnv env("PDFIUM_LIB_PATH", std::nullopt);
  log::Capture capture;

  { const PdfiumInstance pdfium = init_pdfium(); }
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("PDFIUM_LIB_PATH not set, trying relative paths"));
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Loaded PDFium from: ../pdfium/lib/libpdfium.so"));
}

TEST(PdfiumLoading, VariableThatIsNotUnicodeCountsAsUnset) {
  TempDir dir;
  place(kRealPdfium, dir.path() / "pdfium/lib/libpdfium.so");
  ScopedCwd cwd(dir.path());
  // This value is not valid UTF-8, so the variable is treated as unset and
  // ./pdfium/lib/libpdfium.so is found.
  ScopedEnv env("PDFIUM_LIB_PATH", std::string("/tmp/\xff\xfe.so"));
  log::Capture capture;

  { const PdfiumInstance pdfium = init_pdfium(); }
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Loaded PDFium from: ./pdfium/lib/libpdfium.so"));
}

// The fake in ./pdfium/lib is rejected with neither a warning nor an error, and loading goes on to
// ./libpdfium.so.
TEST(PdfiumLoading, CandidateLackingAFunctionIsPassedOverSilently) {
  TempDir dir;
  place(kFakePdfium, dir.path() / "pdfium/lib/libpdfium.so");
  place(kRealPdfium, dir.path() / "libpdfium.so");
  ScopedCwd cwd(dir.path());
  ScopedEnv env("PDFIUM_LIB_PATH", std::nullopt);
  log::Capture capture;

  { const PdfiumInstance pdfium = init_pdfium(); }
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Loaded PDFium from: ./libpdfium.so"));
  EXPECT_THAT(capture.messages(log::Level::Warn, kTarget), IsEmpty());
  EXPECT_THAT(capture.messages(log::Level::Error, kTarget), IsEmpty());
}

// Three levels down, no relative candidate reaches a library. As the debug log shows, the system
// library is tried last, and the error gives only instructions with no cause.
TEST(PdfiumLoading, NoCandidateGivesTheInstructionsWithoutCause) {
  TempDir dir;
  fs::create_directories(dir.path() / "a/b/c");
  ScopedCwd cwd(dir.path() / "a/b/c");
  ScopedEnv env("PDFIUM_LIB_PATH", std::nullopt);
  log::Capture capture;

  const Error error = init_error();
  EXPECT_EQ(error.message(),
            "Failed to load PDFium library. Either:\n"
            "- Set PDFIUM_LIB_PATH environment variable to absolute path, or\n"
            "- Place libpdfium.so in engine/pdfium/lib/ directory");
  EXPECT_THAT(error.causes(), IsEmpty());
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("PDFIUM_LIB_PATH not set, trying relative paths",
                          "Trying system PDFium library"));
}

// Each instance is destroyed before the next init_pdfium, so the second call loads again and logs
// the same line a second time.
TEST(PdfiumLoading, SecondInstanceAfterReleaseLoadsAndLogsAgain) {
  ScopedEnv env("PDFIUM_LIB_PATH", kRealPdfium.string());
  log::Capture capture;
  { const PdfiumInstance first = init_pdfium(); }
  { const PdfiumInstance second = init_pdfium(); }
  const std::string line = "Loading PDFium from PDFIUM_LIB_PATH: " + kRealPdfium.string();
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget), ElementsAre(line, line));
}

}  // namespace
}  // namespace corvelle::pdf::reader
