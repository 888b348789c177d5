#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using testing_support::ProcessResult;

const fs::path kInstalled = fs::path(CORVELLE_SOURCE_DIR) / "models" / "ppocr";
constexpr const char* kLoadedLine = "Loaded the optimized form ";
constexpr const char* kUnloadableLine = " did not load: ";

// Two model directories holding the installed models by symbolic link: "plain" as they are, and
// "kept" with their optimised forms prepared in it.
class OptimizedModels : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvelle_optimized_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    for (const fs::path& models : {plain(), kept()}) {
      fs::create_directories(models);
      for (const char* name : {"det.onnx", "rec_latin.onnx", "ppocr_keys_v1.txt"}) {
        fs::create_symlink(kInstalled / name, models / name);
      }
    }
    const ProcessResult prepared = prepare();
    ASSERT_EQ(prepared.status, 0) << prepared.err;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path plain() const { return dir_ / "plain"; }
  fs::path kept() const { return dir_ / "kept"; }

  ProcessResult prepare() const {
    return testing_support::run_process(CORVELLE_PREPARE_BINARY, {kept().string()});
  }

  std::vector<fs::path> optimized_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kept() / "optimized")) {
      files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // The program on `pdf` with the models of `models`, logging everything.
  static ProcessResult extract(const fs::path& models, const std::string& pdf) {
    return testing_support::run_process(CORVELLE_BINARY,
                                        {"-i", pdf, "--model-dir", models.string()},
                                        {{"CORVELLE_LOG", "trace"},
                                         {"CORVELLE_LOG_STYLE", "never"},
                                         {"CORVELLE_THREADS", "2"},
                                         {"ORT_DYLIB_PATH", std::nullopt}},
                                        CORVELLE_SOURCE_DIR);
  }

  std::vector<std::string> expect_same_runs(const std::string& pdf) const;

  fs::path dir_;
};

// The log of a run without the times, with the model directory written as "MODELS", and without
// the lines about optimised forms, which are counted into `optimized_lines` instead.
std::string comparable_log(const std::string& err, const fs::path& models,
                           std::vector<std::string>& optimized_lines) {
  static const std::regex time(R"(^\[\S+ )");
  std::istringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find(kLoadedLine) != std::string::npos ||
        line.find(kUnloadableLine) != std::string::npos) {
      optimized_lines.push_back(line);
      continue;
    }
    for (auto at = line.find(models.string()); at != std::string::npos;
         at = line.find(models.string())) {
      line.replace(at, models.string().size(), "MODELS");
    }
    out += std::regex_replace(line, time, "[") + "\n";
  }
  return out;
}

// Runs the program on `pdf` with the plain and the kept models, expects the same exit status,
// document and log from both, and returns the kept run's lines about optimised forms.
std::vector<std::string> OptimizedModels::expect_same_runs(const std::string& pdf) const {
  const ProcessResult from_sources = extract(plain(), pdf);
  const ProcessResult from_kept = extract(kept(), pdf);
  EXPECT_EQ(from_sources.status, 0) << from_sources.err;
  EXPECT_EQ(from_kept.status, from_sources.status);
  EXPECT_EQ(from_kept.out, from_sources.out);
  std::vector<std::string> source_lines;
  std::vector<std::string> kept_lines;
  EXPECT_EQ(comparable_log(from_kept.err, kept(), kept_lines),
            comparable_log(from_sources.err, plain(), source_lines));
  EXPECT_THAT(source_lines, SizeIs(0));
  return kept_lines;
}

TEST_F(OptimizedModels, GiveTheSameDocumentsAndLogsAsTheirSources) {
  for (const char* pdf : {"tests/fixtures/statements/en_us_checking.pdf",
                          "tests/fixtures/pages/scanned_tight_statement.pdf"}) {
    SCOPED_TRACE(pdf);
    const std::vector<std::string> lines = expect_same_runs(pdf);
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0] + lines[1], HasSubstr(kLoadedLine + (kept() / "optimized/det-").string()));
    EXPECT_THAT(lines[0] + lines[1],
                HasSubstr(kLoadedLine + (kept() / "optimized/rec_latin-").string()));
  }
}

TEST_F(OptimizedModels, ADamagedFormLeavesTheSourceToLoad) {
  for (const fs::path& file : optimized_files()) {
    fs::resize_file(file, fs::file_size(file) / 2);
  }
  const std::vector<std::string> lines =
      expect_same_runs("tests/fixtures/statements/en_us_checking.pdf");
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_THAT(lines[0], HasSubstr(kUnloadableLine));
  EXPECT_THAT(lines[1], HasSubstr(kUnloadableLine));
}

TEST_F(OptimizedModels, PreparingAgainKeepsWhatIsInPlace) {
  const std::vector<fs::path> before = optimized_files();
  ASSERT_THAT(before, SizeIs(2));
  std::vector<fs::file_time_type> times;
  for (const fs::path& file : before) {
    times.push_back(fs::last_write_time(file));
  }
  const ProcessResult again = prepare();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "up to date " + before[0].string() + "\nup to date " + before[1].string() + "\n");
  EXPECT_EQ(optimized_files(), before);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(fs::last_write_time(before[i]), times[i]);
  }
}

}  // namespace
}  // namespace corvelle
