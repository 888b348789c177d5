#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "corvelle/core/file.hpp"
#include "corvelle/ocr/optimized_model.hpp"
#include "process.hpp"
#include "scoped_environment.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using testing_support::ProcessResult;

const fs::path kInstalled = fs::path(CORVELLE_SOURCE_DIR) / "models" / "ppocr";
constexpr const char* kLoadedLine = "Loaded the optimized form ";
constexpr std::string_view kKeptExtension = ".ort";
constexpr std::size_t kDigestAndExtension = 32 + kKeptExtension.size();
constexpr const char* kUnloadableLine = " did not load: ";

// Two model directories holding the installed models by symbolic link: "plain" as they are, and
// "kept" with their optimised forms prepared in it.
class OptimizedModels : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& models : {plain(), kept()}) {
      fs::create_directories(models);
      for (const char* name : {"det.onnx", "rec_latin.onnx", "ppocr_keys_v1.txt"}) {
        fs::create_symlink(kInstalled / name, models / name);
      }
    }
    const ProcessResult prepared = prepare();
    ASSERT_EQ(prepared.status, 0) << prepared.err;
  }
  fs::path plain() const { return temp_.path() / "plain"; }
  fs::path kept() const { return temp_.path() / "kept"; }

  ProcessResult prepare() const {
    return testing_support::run_process(CORVELLE_PREPARE_BINARY, {kept().string()},
                                        {{"ORT_DYLIB_PATH", std::nullopt}});
  }

  // The names and times of the files in `dir`, sorted.
  static std::vector<std::pair<fs::path, fs::file_time_type>> listing(const fs::path& dir) {
    std::vector<std::pair<fs::path, fs::file_time_type>> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      files.emplace_back(entry.path(), entry.last_write_time());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // The files in optimized/ with `extension`, sorted.
  std::vector<fs::path> optimized_files(std::string_view extension = kKeptExtension) const {
    std::vector<fs::path> files;
    for (const auto& [file, time] : listing(kept() / "optimized")) {
      if (file.extension() == extension) {
        files.push_back(file);
      }
    }
    return files;
  }

  // The program on `pdf` with the models of `models` and `threads` OCR workers, logging
  // everything.
  static ProcessResult extract(const fs::path& models, const std::string& pdf,
                               const std::string& threads) {
    return testing_support::run_process(CORVELLE_BINARY,
                                        {"-i", pdf, "--model-dir", models.string()},
                                        {{"CORVELLE_LOG", "trace"},
                                         {"CORVELLE_LOG_STYLE", "never"},
                                         {"CORVELLE_THREADS", threads},
                                         {"ORT_DYLIB_PATH", std::nullopt}},
                                        CORVELLE_SOURCE_DIR);
  }

  std::vector<std::string> expect_same_runs(const std::string& pdf,
                                            const std::string& threads = "2") const;

  testing::TempDir temp_;
};

// The path of a kept file up to its digest: the model's stem and the key.
std::string without_digest(const fs::path& kept) {
  const std::string path = kept.string();
  return path.substr(0, path.size() - kDigestAndExtension);
}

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
std::vector<std::string> OptimizedModels::expect_same_runs(const std::string& pdf,
                                                           const std::string& threads) const {
  const ProcessResult from_sources = extract(plain(), pdf, threads);
  const ProcessResult from_kept = extract(kept(), pdf, threads);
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

TEST_F(OptimizedModels, GiveTheSameDocumentsAndLogsAsTheirSourcesAndWriteNothing) {
  const auto kept_before = listing(kept() / "optimized");
  for (const char* pdf : {"tests/fixtures/statements/en_us_checking.pdf",
                          "tests/fixtures/pages/scanned_tight_statement.pdf"}) {
    SCOPED_TRACE(pdf);
    const std::vector<std::string> lines = expect_same_runs(pdf);
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0] + lines[1], HasSubstr(kLoadedLine + (kept() / "optimized/det-").string()));
    EXPECT_THAT(lines[0] + lines[1],
                HasSubstr(kLoadedLine + (kept() / "optimized/rec_latin-").string()));
    for (const std::string& line : lines) {
      EXPECT_THAT(line, HasSubstr(std::string(kKeptExtension) + " of "));
    }
  }
  EXPECT_EQ(listing(kept() / "optimized"), kept_before);
  EXPECT_FALSE(fs::exists(plain() / "optimized"));
}

// The kept forms are read in place, their weights where they lie in the file: each operator's
// results must be those of the source's session to the bit however the work is split.
TEST_F(OptimizedModels, GiveTheSameDocumentsAndLogsAsTheirSourcesOnOneAndOnEightThreads) {
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    EXPECT_THAT(expect_same_runs("tests/fixtures/pages/scanned_tight_statement.pdf", threads),
                SizeIs(2));
  }
}

// Earlier builds kept the optimised models in the ONNX format. Such a file is never loaded,
// whether it has the name they gave it or the name of a form this build keeps: the preparation
// makes this build's forms beside it.
TEST_F(OptimizedModels, FormsInTheOnnxFormatAreNeverLoaded) {
  const char* pdf = "tests/fixtures/statements/en_us_checking.pdf";
  for (const fs::path& file : optimized_files()) {
    fs::path onnx_named = file;
    fs::rename(file, onnx_named.replace_extension(".onnx"));
  }
  EXPECT_THAT(expect_same_runs(pdf), SizeIs(0));

  const ProcessResult again = prepare();
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<fs::path> made = optimized_files();
  ASSERT_THAT(made, SizeIs(2));
  EXPECT_EQ(again.out, "prepared " + made[0].string() + "\nprepared " + made[1].string() + "\n");
  EXPECT_THAT(optimized_files(".onnx"), SizeIs(2));
  EXPECT_THAT(expect_same_runs(pdf), SizeIs(2));

  // Each source model's own bytes under the name of its kept form, their digest in it.
  for (const fs::path& file : made) {
    const std::string name = file.filename().string();
    fs::copy_file(kInstalled / (name.substr(0, name.find('-')) + ".onnx"), file,
                  fs::copy_options::overwrite_existing);
    fs::rename(file, file.parent_path() /
                         (name.substr(0, name.size() - kDigestAndExtension) +
                          ocr::optimized_model::digest(file) + std::string(kKeptExtension)));
  }
  const std::vector<std::string> lines = expect_same_runs(pdf);
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_THAT(lines[0], HasSubstr(kUnloadableLine));
  EXPECT_THAT(lines[1], HasSubstr(kUnloadableLine));
}

TEST_F(OptimizedModels, ADamagedFormIsPassedOverAndReplacedByTheNextPreparation) {
  const std::vector<fs::path> sound = optimized_files();
  for (const fs::path& file : sound) {
    std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).put('\x01');
  }
  EXPECT_THAT(expect_same_runs("tests/fixtures/statements/en_us_checking.pdf"), SizeIs(0));

  const ProcessResult again = prepare();
  ASSERT_EQ(again.status, 0) << again.err;
  // ONNX Runtime names some nodes afresh each time, so the new files have other digests.
  const std::vector<fs::path> replaced = optimized_files();
  ASSERT_THAT(replaced, SizeIs(2));
  EXPECT_EQ(again.out,
            "prepared " + replaced[0].string() + "\nprepared " + replaced[1].string() + "\n");
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    EXPECT_EQ(without_digest(replaced[i]), without_digest(sound[i]));
  }
  EXPECT_THAT(expect_same_runs("tests/fixtures/statements/en_us_checking.pdf"), SizeIs(2));
}

TEST_F(OptimizedModels, AFormThatDoesNotLoadLeavesTheSourceToLoad) {
  // Bytes that match the digest in the name, but no model that ONNX Runtime can load.
  for (const fs::path& file : optimized_files()) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a model";
    const std::string name = file.filename().string();
    fs::rename(file, file.parent_path() /
                         (name.substr(0, name.size() - kDigestAndExtension) +
                          ocr::optimized_model::digest(file) + std::string(kKeptExtension)));
  }
  const std::vector<std::string> lines =
      expect_same_runs("tests/fixtures/statements/en_us_checking.pdf");
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_THAT(lines[0], HasSubstr(kUnloadableLine));
  EXPECT_THAT(lines[1], HasSubstr(kUnloadableLine));
}

TEST_F(OptimizedModels, PreparingAgainKeepsWhatIsInPlace) {
  const auto before = listing(kept() / "optimized");
  ASSERT_THAT(before, SizeIs(2));
  const ProcessResult again = prepare();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "up to date " + before[0].first.string() + "\nup to date " +
                           before[1].first.string() + "\n");
  EXPECT_EQ(listing(kept() / "optimized"), before);
}

TEST_F(OptimizedModels, AModelThatCannotBeOptimizedFailsThePreparationAndLeavesNothing) {
  std::ofstream(kept() / "broken.onnx", std::ios::binary) << "not a model";
  const auto before = listing(kept() / "optimized");
  const ProcessResult failed = prepare();
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: Failed to prepare the optimized form of " +
                                    (kept() / "broken.onnx").string() + "\n"));
  EXPECT_THAT(failed.err, HasSubstr("ONNX Runtime could not optimize it"));
  EXPECT_EQ(listing(kept() / "optimized"), before);
}

// A partial file is left by a preparation that was killed; the next one removes it, unless
// another preparation that may be writing it still holds the directory.
TEST_F(OptimizedModels, PartialFilesOfAnEndedPreparationAreRemovedByTheNext) {
  const auto kept_before = listing(kept() / "optimized");
  ASSERT_THAT(kept_before, SizeIs(2));
  const fs::path partial = kept() / "optimized" / "det-Ab3xYz.partial";
  {
    // Held as a preparation holds it while it saves.
    const file::Descriptor other(::open(kept().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(other.get(), LOCK_SH), 0);
    std::ofstream(partial, std::ios::binary) << "half a model";
    const ProcessResult beside = prepare();
    ASSERT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(fs::exists(partial));
  }
  const ProcessResult after = prepare();
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, "up to date " + kept_before[0].first.string() + "\nup to date " +
                           kept_before[1].first.string() + "\n");
  EXPECT_EQ(listing(kept() / "optimized"), kept_before);
}

}  // namespace
}  // namespace corvelle
