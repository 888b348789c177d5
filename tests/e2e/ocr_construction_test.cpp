/*
 * Tests building the PP-OCR engine from a model directory, and the ONNX Runtime helpers it rests
 * on. The EngineConstruction fixture gives each test a fresh directory, fills it with symlinks to
 * the installed models or with written files, then checks which candidate files
 * PPOcrEngine::create takes, the settings it reports and the log lines captured under the engine's
 * target. Failing builds go through failure(), which turns the thrown Error into a value to
 * compare. The other tests call the session, library path resolution, log severity parsing,
 * version checks and runtime loading directly; two death tests run create in a child process to
 * see how the process ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/onnx_runtime.hpp"
#include "corvelle/ocr/ppocr_engine.hpp"

namespace corvelle::ocr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Captured messages are filtered by this target, so lines logged under other targets never enter
// the comparisons.
constexpr std::string_view kTarget = "corvelle::ocr::ppocr_engine";
const fs::path kModels = fs::path(CORVELLE_SOURCE_DIR) / "models" / "ppocr";
// The runtime library in the build directory; tests set ORT_DYLIB_PATH to it so the engine loads
// this one.
constexpr const char* kRuntime = CORVELLE_BINARY_DIR "/libonnxruntime.so";

// Reads the installed dictionary whole, as bytes, so a case can build a file exactly one line
// longer than it.
std::string installed_dictionary() {
  std::ifstream in(kModels / "ppocr_keys_v1.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A model directory in a fresh temporary directory, filled per test.
class EngineConstruction : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORT_DYLIB_PATH", kRuntime, 1);
    // The pid and test name keep separate processes and separate tests from sharing a directory.
    dir_ = fs::temp_directory_path() /
           ("corvelle_models_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first drops leftovers of an earlier aborted run, which would otherwise add
    // candidate files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `name` in the directory, standing for the installed file `installed`.
  void link(const std::string& name, const std::string& installed) {
    // The name inside the directory is what create sees; the link lets it point at any installed
    // file without copying it.
    fs::create_symlink(kModels / installed, dir_ / name);
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Returns the Error that create throws; when nothing is thrown it returns an Error reading "no
  // error", so the message comparison fails instead of the test stopping. Other exception types
  // pass through.
  Error failure() const {
    try {
      PPOcrEngine::create(dir_.string());
    } catch (const Error& error) {
      return error;
    }
    return Error("no error");
  }

  fs::path dir_;
};

// With only det.onnx and rec_latin.onnx present, the engine uses the 200-character built-in set
// and reports its default settings. Both a warning about the missing file and a debug line naming
// that same path are logged.
TEST_F(EngineConstruction, FallsBackToTheBuiltinSetWithoutADictionary) {
  link("det.onnx", "det.onnx");
  link("rec_latin.onnx", "rec_latin.onnx");
  log::Capture capture;
  const PPOcrEngine engine = PPOcrEngine::create(dir_.string());
  EXPECT_FALSE(engine.rec_bgr());
  EXPECT_EQ(engine.char_dict().size(), 200u);
  EXPECT_EQ(engine.model_dir(), dir_.string());
  EXPECT_EQ(engine.max_skew_angle(), 5.0f);
  EXPECT_TRUE(engine.deskew());
  EXPECT_FALSE(engine.binarize());
  EXPECT_EQ(engine.binarize_threshold(), 128);
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Loaded PP-OCR detection model from " + path("det.onnx"),
                          "Loaded PP-OCR recognition model from " + path("rec_latin.onnx") +
                              " (BGR: false)"));
  EXPECT_THAT(capture.messages(log::Level::Warn, kTarget),
              ElementsAre("Character dictionary not found at " + path("ppocr_keys_v1.txt") +
                          ", using built-in Latin charset"));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Loaded character dictionary with 200 characters from " +
                          path("ppocr_keys_v1.txt")));
}

// Where plain and converted names both exist, the converted ones are loaded and BGR is on. The
// dictionary looked for is the one paired with that recognition model, latin_PP-OCRv5_dict.txt, so
// the present ppocr_keys_v1.txt is not used and the built-in set is taken.
TEST_F(EngineConstruction, TakesTheFirstCandidatesAndTheirDictionary) {
  link("det.onnx", "det.onnx");
  link("PP-OCRv5_server_det_converted.onnx", "det.onnx");
  link("rec_latin.onnx", "rec_latin.onnx");
  link("latin_PP-OCRv5_rec_converted.onnx", "rec_latin.onnx");
  link("ppocr_keys_v1.txt", "ppocr_keys_v1.txt");
  log::Capture capture;
  // The trailing slash still yields logged paths with one separator, the same strings path()
  // builds.
  const PPOcrEngine engine = PPOcrEngine::create(dir_.string() + "/");
  EXPECT_TRUE(engine.rec_bgr());
  EXPECT_EQ(engine.char_dict().size(), 200u);
  EXPECT_THAT(capture.messages(log::Level::Info, kTarget),
              ElementsAre("Loaded PP-OCR detection model from " +
                              path("PP-OCRv5_server_det_converted.onnx"),
                          "Loaded PP-OCR recognition model from " +
                              path("latin_PP-OCRv5_rec_converted.onnx") + " (BGR: true)"));
  EXPECT_THAT(capture.messages(log::Level::Warn, kTarget),
              ElementsAre("Character dictionary not found at " + path("latin_PP-OCRv5_dict.txt") +
                          ", using built-in Latin charset"));
}

// Of two recognition models, PP-OCRv5_server_rec.onnx is taken, together with its own dictionary
// of 6625 entries: blank first, space last.
TEST_F(EngineConstruction, PairsEachRecognitionModelWithItsDictionary) {
  link("det.onnx", "det.onnx");
  link("rec_latin_v5.onnx", "rec_latin.onnx");
  link("PP-OCRv5_server_rec.onnx", "rec_latin.onnx");
  link("PP-OCRv5_server_dict.txt", "ppocr_keys_v1.txt");
  log::Capture capture;
  const PPOcrEngine engine = PPOcrEngine::create(dir_.string());
  EXPECT_TRUE(engine.rec_bgr());
  // ASSERT, because front() and back() below would be undefined on an empty dictionary.
  ASSERT_EQ(engine.char_dict().size(), 6625u);
  EXPECT_EQ(engine.char_dict().front(), U'\0');
  EXPECT_EQ(engine.char_dict().back(), U' ');
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Loaded dictionary with 6625 characters (including blank and space)",
                          "Loaded character dictionary with 6625 characters from " +
                              path("PP-OCRv5_server_dict.txt")));
}

// rec_latin_v5.onnx is paired with ppocr_keys_v1.txt and is read without BGR.
TEST_F(EngineConstruction, LoadsTheInstalledDictionary) {
  link("det.onnx", "det.onnx");
  link("rec_latin_v5.onnx", "rec_latin.onnx");
  link("ppocr_keys_v1.txt", "ppocr_keys_v1.txt");
  const PPOcrEngine engine = PPOcrEngine::create(dir_.string());
  EXPECT_FALSE(engine.rec_bgr());
  EXPECT_EQ(engine.char_dict().size(), 6625u);
}

TEST_F(EngineConstruction, ReportsEachFailure) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, installed file
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string message;
    std::size_t causes;
    std::vector<std::string> loaded;  // the info lines logged before the failure
  };
  const std::string det_loaded = "Loaded PP-OCR detection model from " + path("det.onnx");
  const std::string rec_loaded =
      "Loaded PP-OCR recognition model from " + path("rec_latin.onnx") + " (BGR: false)";
  // The failure of a dictionary of `classes` entries for the installed recognition model.
  const auto misfit = [&](int classes) {
    return "Character dictionary " + path("ppocr_keys_v1.txt") + " holds " +
           std::to_string(classes) +
           " classes with the blank and the space, but the recognition model " +
           path("rec_latin.onnx") + " has 6625";
  };
  // The cases fix an order: detection is checked before recognition, so when both models are
  // missing or broken the detection failure is the one reported.
  const Case cases[] = {
      {"no detection model",
       {{"rec_latin.onnx", "rec_latin.onnx"}},
       {},
       "Detection model not found in " + dir_.string(),
       0,
       {}},
      {"no recognition model",
       {{"det.onnx", "det.onnx"}},
       {},
       "No recognition model found in " + dir_.string(),
       0,
       {det_loaded}},
      {"broken detection model",
       {{"rec_latin.onnx", "rec_latin.onnx"}},
       {{"det.onnx", "no model"}},
       "Failed to load detection model: " + path("det.onnx"),
       1,
       {}},
      {"broken recognition model",
       {{"det.onnx", "det.onnx"}},
       {{"rec_latin.onnx", ""}},
       "Failed to load recognition model: " + path("rec_latin.onnx"),
       1,
       {det_loaded}},
      {"both models broken: the detection failure wins",
       {},
       {{"det.onnx", "no model"}, {"rec_latin.onnx", ""}},
       "Failed to load detection model: " + path("det.onnx"),
       1,
       {}},
      {"broken detection model and no recognition model",
       {},
       {{"det.onnx", "no model"}},
       "Failed to load detection model: " + path("det.onnx"),
       1,
       {}},
      {"dictionary not UTF-8",
       {{"det.onnx", "det.onnx"}, {"rec_latin.onnx", "rec_latin.onnx"}},
       {{"ppocr_keys_v1.txt", "a\n\xc3\n"}},
       "Failed to read character dictionary: " + path("ppocr_keys_v1.txt"),
       1,
       {det_loaded, rec_loaded}},
      // A dictionary that does not fit the model read every scanned region as nothing.
      {"empty dictionary",
       {{"det.onnx", "det.onnx"}, {"rec_latin.onnx", "rec_latin.onnx"}},
       {{"ppocr_keys_v1.txt", ""}},
       misfit(2),
       0,
       {det_loaded, rec_loaded}},
      {"dictionary of five lines",
       {{"det.onnx", "det.onnx"}, {"rec_latin.onnx", "rec_latin.onnx"}},
       {{"ppocr_keys_v1.txt", "a\nb\nc\nd\ne\n"}},
       misfit(7),
       0,
       {det_loaded, rec_loaded}},
      {"dictionary one line too long",
       {{"det.onnx", "det.onnx"}, {"rec_latin.onnx", "rec_latin.onnx"}},
       // The installed file ends without a line feed.
       {{"ppocr_keys_v1.txt", installed_dictionary() + "\nx\n"}},
       misfit(6626),
       0,
       {det_loaded, rec_loaded}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for every case, so files of an earlier case never count as candidates.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& [name, installed] : c.links) {
      link(name, installed);
    }
    for (const auto& [name, content] : c.files) {
      write(name, content);
    }
    log::Capture capture;
    const Error error = failure();
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.causes().size(), c.causes);
    // The info lines show how far loading got before the failure; they are empty whenever
    // detection fails.
    EXPECT_EQ(capture.messages(log::Level::Info, kTarget), c.loaded);
  }
}

// An unknown output name fails with the runtime's message; afterwards the same session still
// answers a run for the detection model's real output.
TEST(OnnxSessionRun, FailsWithTheRuntimesMessageForAnUnknownOutput) {
  ::setenv("ORT_DYLIB_PATH", kRuntime, 1);
  OnnxSession session =
      OnnxSession::open(kModels / "det.onnx", "Failed to load detection model", 1);
  // 1 × 3 × 32 × 32 = 3072 values, all 0.5, matching the shape.
  const FloatTensor input{{1, 3, 32, 32}, std::vector<float>(3 * 32 * 32, 0.5f)};
  try {
    session.run(input, "missing_output");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "Invalid output name: missing_output");
  }
  const OnnxOutput output = session.run(input, "fetch_name_0");
  // Copied into a vector so the matcher can compare it element by element.
  const std::vector<std::int64_t> shape(output.view().shape.begin(), output.view().shape.end());
  EXPECT_THAT(shape, ElementsAre(1, 1, 32, 32));
  // 1 × 1 × 32 × 32 = 1024 values, one per pixel of the single channel.
  EXPECT_EQ(output.view().data.size(), 32u * 32u);
}

// An absolute path comes back unchanged, a bare name found in the executable's directory comes
// back as its full path there, and a bare name not found comes back as given.
TEST(OnnxRuntimeLibrary, ResolvesNamesAgainstTheExecutableDirectory) {
  const fs::path exe_dir = fs::path(kRuntime).parent_path();
  EXPECT_EQ(resolve_ort_library_path("/opt/ort/libonnxruntime.so", exe_dir),
            "/opt/ort/libonnxruntime.so");
  EXPECT_EQ(resolve_ort_library_path("libonnxruntime.so", exe_dir), kRuntime);
  EXPECT_EQ(resolve_ort_library_path("libnothere.so", exe_dir), "libnothere.so");
}

// Only the exact lower-case names map to 0, 1, 2 and 4; "Warning" and an unset value both give 3.
TEST(OnnxRuntimeLibrary, ReadsTheLogSeverityExactly) {
  EXPECT_EQ(ort_log_severity("verbose"), 0);
  EXPECT_EQ(ort_log_severity("info"), 1);
  EXPECT_EQ(ort_log_severity("warning"), 2);
  EXPECT_EQ(ort_log_severity("fatal"), 4);
  EXPECT_EQ(ort_log_severity("Warning"), 3);
  EXPECT_EQ(ort_log_severity(std::nullopt), 3);
}

// Major and minor numbers are compared as integers, so 1.23 and 2.100.1 pass while 1.22.0, a lone
// major number or malformed parts fail.
TEST(OnnxRuntimeLibrary, AcceptsVersion123AndLater) {
  for (const char* version : {"1.23.2", "1.23", "1.29.0", "2.100.1"}) {
    EXPECT_TRUE(ort_version_supported(version)) << version;
  }
  for (const char* version : {"1.22.0", "1", "1.x.0", "", "1..3", "1.-23"}) {
    EXPECT_FALSE(ort_version_supported(version)) << version;
  }
}

// Joins the message and the first cause with " | "; at(0) throws if the error carries no cause.
std::string open_failure(const std::string& path) {
  try {
    open_ort_runtime(path);
  } catch (const Error& error) {
    return error.message() + " | " + error.causes().at(0);
  }
  return "no error";
}

// A missing file, a library that reports version 1.22.0, one without OrtGetApiBase, and the real
// runtime, which opens.
TEST(OnnxRuntimeLibrary, NamesThePathAndTheCauseWhenItCannotBeOpened) {
  EXPECT_THAT(open_failure("/nonexistent/libonnxruntime.so"),
              StartsWith("Failed to load ONNX Runtime from /nonexistent/libonnxruntime.so | "
                         "/nonexistent/libonnxruntime.so: cannot open shared object file"));
  EXPECT_EQ(open_failure(CORVELLE_FAKE_ORT),
            std::string("Failed to load ONNX Runtime from ") + CORVELLE_FAKE_ORT +
                " | ONNX Runtime version 1.22.0 found, but 1.23 or later is required");
  EXPECT_EQ(open_failure("libm.so.6"),
            "Failed to load ONNX Runtime from libm.so.6 | the library does not export "
            "OrtGetApiBase");
  EXPECT_EQ(open_failure(kRuntime), "no error");
}

TEST(OnnxRuntimeLibraryDeathTest, EndsTheRunWhenTheLibraryIsMissing) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary rather
  // than a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so", 1);
        PPOcrEngine::create(kModels.string());
      },
      ::testing::ExitedWithCode(1),
      "Error: Failed to load ONNX Runtime from /nonexistent/libonnxruntime.so\n\nCaused by:\n");
}

// The child only reaches exit(0) when create returns; failing to load the runtime would end it
// with status 1 as in the test above.
TEST(OnnxRuntimeLibraryDeathTest, TreatsAnEmptyPathAsUnsetAndLooksBesideTheExecutable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ORT_DYLIB_PATH", "", 1);
        PPOcrEngine::create(kModels.string());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvelle::ocr
