#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "process.hpp"
#include "scoped_environment.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing_support::ProcessResult;

constexpr const char* kStatement = "tests/fixtures/statements/en_us_checking.pdf";

// The environment of every run: the default PDFium and models, and no log lines but errors, so
// that standard error holds only what the program was asked to write there.
const std::map<std::string, std::optional<std::string>> kQuiet = {{"CORVELLE_LOG", "error"},
                                                                  {"PPOCR_MODEL_DIR", std::nullopt},
                                                                  {"PDFIUM_LIB_PATH", std::nullopt},
                                                                  {"ORT_DYLIB_PATH", std::nullopt}};

constexpr std::size_t kShownBytes = 20;  // of a long file in a failure message

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The document the program writes to an output file: what it writes to standard output, less the
// line feed that ends it there.
std::string document() {
  const ProcessResult result = testing_support::run_process(CORVELLE_BINARY, {"-i", kStatement},
                                                            kQuiet, CORVELLE_SOURCE_DIR);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, result.out.size() - 1);
}

// `script` run by bash from the repository root, with $0 the program, $1 the statement, $2 the
// output name and $3 the log.
ProcessResult shell(const std::string& script, const fs::path& output, const fs::path& log) {
  return testing_support::run_process("/bin/bash",
                                      {"-c", "set -o pipefail; " + script, CORVELLE_BINARY,
                                       kStatement, output.string(), log.string()},
                                      kQuiet, CORVELLE_SOURCE_DIR);
}

// An output name that is the same file as standard output or standard error, by whatever name, is
// written through that stream: after what a shell appends to, or into a pipe.
TEST(OutputFile, ANameOfAStandardStreamIsWrittenThroughIt) {
  TempDir temp;
  const fs::path log = temp.path() / "log";
  const fs::path to_stdout = temp.path() / "so";
  fs::create_symlink("/dev/stdout", to_stdout);
  const fs::path to_stderr = temp.path() / "se";
  fs::create_symlink("/dev/stderr", to_stderr);
  const struct {
    const char* name;
    std::string script;
    fs::path output;
  } cases[] = {
      {"link to standard output, appended", "exec \"$0\" -i \"$1\" -o \"$2\" >> \"$3\"", to_stdout},
      {"link to standard output, a pipe", "\"$0\" -i \"$1\" -o \"$2\" | cat >> \"$3\"", to_stdout},
      {"link to standard error, appended", "exec \"$0\" -i \"$1\" -o \"$2\" 2>> \"$3\"", to_stderr},
      {"the appended file by its own name", "exec \"$0\" -i \"$1\" -o \"$3\" >> \"$3\"", log},
  };
  const std::string expected = "earlier line\n" + document();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(log, std::ios::trunc) << "earlier line\n";
    const ProcessResult result = shell(c.script, c.output, log);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string written = read_file(log);
    EXPECT_EQ(written.substr(0, kShownBytes), expected.substr(0, kShownBytes));
    EXPECT_TRUE(written == expected) << "the log holds " << written.size() << " bytes";
    EXPECT_TRUE(fs::is_symlink(to_stdout));
    EXPECT_TRUE(fs::is_symlink(to_stderr));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 3);
  }
}

// A directory made by a test, removed with its contents.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A regular file is replaced whole wherever it lives, under /dev as anywhere: a run stopped by a
// file-size limit leaves the earlier document as it was and nothing beside it.
TEST(OutputFile, ARegularFileUnderDevIsReplacedWholeOrLeftAlone) {
  std::string pattern = "/dev/shm/corvelle-XXXXXX";
  if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) {
    GTEST_SKIP() << "no /dev/shm to make a directory in";
  }
  const fs::path directory(pattern);
  const RemovedAtEnd cleanup{directory};
  const fs::path target = directory / "out.json";
  std::ofstream(target) << "previous good output\n";
  const ProcessResult limited = testing_support::run_process(
      "/usr/bin/prlimit",
      {"--fsize=1000", CORVELLE_BINARY, "-i", kStatement, "-o", target.string()}, kQuiet,
      CORVELLE_SOURCE_DIR);
  EXPECT_EQ(limited.status, 1) << "a status of -1 means the program died of a signal";
  EXPECT_EQ(limited.err, "Error: File too large (os error 27)\n");
  EXPECT_EQ(read_file(target), "previous good output\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

  const ProcessResult unlimited = testing_support::run_process(
      CORVELLE_BINARY, {"-i", kStatement, "-o", target.string()}, kQuiet, CORVELLE_SOURCE_DIR);
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_TRUE(read_file(target) == document());
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvelle
