#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corvelle/core/heap.hpp"
#include "process.hpp"
#include "scoped_environment.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kPageFixtures;
using testing::kRealPdfium;
using ::testing::Not;
using testing::TempDir;
using testing_support::ProcessResult;
using testing_support::Stdout;

const fs::path kModels = fs::path(CORVELLE_SOURCE_DIR) / "models/ppocr";
constexpr const char* kStatement = "tests/fixtures/statements/en_us_checking.pdf";

using Environment = std::map<std::string, std::optional<std::string>>;

// Where the program's standard error goes: a file read back, or nowhere, its descriptor closed as
// cron and some service managers start programs.
enum class Stderr { Captured, Closed };

// `env` with the program's defaults for what it does not set: info logs without colour, the
// default PDFium and models.
Environment program_env(Environment env) {
  env.emplace("CORVELLE_LOG", "info");
  env.emplace("CORVELLE_LOG_STYLE", "never");
  env.emplace("PPOCR_MODEL_DIR", std::nullopt);
  env.emplace("PDFIUM_LIB_PATH", std::nullopt);
  env.emplace("ORT_DYLIB_PATH", std::nullopt);
  return env;
}

// The program run from the repository root with its default PDFium and models.
ProcessResult corvelle(std::vector<std::string> args, Environment env = {},
                       Stdout stdout_mode = Stdout::Captured) {
  return testing_support::run_process(CORVELLE_BINARY, args, program_env(std::move(env)),
                                      CORVELLE_SOURCE_DIR, stdout_mode);
}

// The error report that ends standard error: from the line that starts with "Error: " to the end.
std::string final_report(const std::string& err) {
  const auto at = err.rfind("\nError: ");
  if (at != std::string::npos) {
    return err.substr(at + 1);
  }
  return err.rfind("Error: ", 0) == 0 ? err : "(no error report)";
}

// The warning lines of a log, each without its time and level.
std::vector<std::string> warnings(const std::string& err) {
  std::vector<std::string> found;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" WARN  ");
    if (at != std::string::npos) {
      found.push_back(line.substr(at + 7));
    }
  }
  return found;
}

std::string fixture(const char* name) {
  return (kPageFixtures / name).string();
}

struct FailureCase {
  std::string name;
  std::vector<std::string> args;
  std::string report;
};

void expect_failures(const std::vector<FailureCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = corvelle(c.args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(final_report(result.err), c.report) << result.err;
  }
}

// A scanned page that OCR cannot read is left out, by name and why, before anything of it is
// drawn: one that would pass the bitmap limit even at 150 dpi, one too long for its width (these
// took gigabytes and half a minute before ending with status 0: the detector would raise the
// 4-pixel side to 32 pixels and the long side with it), one without pixels. As each is a
// document's only page, nothing is read.
TEST(HostileInput, OnlyPageThatOcrCannotReadIsLeftOutByNameAndNothingIsRead) {
  const struct {
    const char* file;
    std::string reason;
  } cases[] = {
      {"huge_page.pdf",
       "a page of 14400x14400 points needs 29999x29999 pixels at 150 dpi, more than the limit of "
       "67108864 pixels"},
      {"wide_strip_page.pdf",
       "a page of 14400x1 points is 59999x4 pixels at 300 dpi, more than 128 times as long as it "
       "is wide"},
      {"tall_strip_page.pdf",
       "a page of 1x14400 points is 4x59999 pixels at 300 dpi, more than 128 times as long as it "
       "is wide"},
      {"tiny_scan_page.pdf",
       "a page of 0.001x0.001 points is 0x0 pixels at 300 dpi, too small to draw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto input = fixture(c.file);
    const auto result = corvelle({"-i", input});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(warnings(result.err),
                ElementsAre("corvelle::ocr::provider] Page 1 cannot be read by OCR and is left "
                            "out: " +
                            c.reason));
    EXPECT_EQ(final_report(result.err), "Error: Failed to load PDF: " + input +
                                            "\n\nCaused by:\n    no page could be rendered\n");
  }
}

// 150,000 characters from a 1 KB file: the page is left out once PDFium has counted them, before
// any layout work on them, like any page that cannot be read; as it is the only page, nothing is
// read. This used to run to status 0 however many such pages there were.
TEST(HostileInput, TextBombPageIsLeftOutByName) {
  const auto input = fixture("text_bomb_page.pdf");
  const std::string reason =
      "its text layer has 150000 characters, more than the limit of 100000 a page\n";
  const auto result = corvelle({"-i", input});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("WARN  corvelle::pdf::reader] Page 1 of 1 could not be loaded "
                                    "and is left out: " +
                                    reason));
  EXPECT_EQ(final_report(result.err),
            "Error: Failed to load PDF: " + input +
                "\n\nCaused by:\n    page 1 of 1 could not be loaded: " + reason);
}

TEST(HostileInput, UnreadableFilesEndWithTheirExactReport) {
  const auto truncated = fixture("truncated.pdf");
  const auto empty = fixture("empty_file.pdf");
  expect_failures({
      {"truncated",
       {"-i", truncated},
       "Error: Failed to load PDF: " + truncated +
           "\n\nCaused by:\n    PDFium error 3: file not in PDF format or corrupted\n"},
      {"zero bytes",
       {"-i", empty},
       "Error: Failed to load PDF: " + empty +
           "\n\nCaused by:\n    PDFium error 3: file not in PDF format or corrupted\n"},
  });
}

// A model directory whose files are the real ones except the one a case replaces.
fs::path model_dir(const fs::path& parent, const std::string& name, const std::string& replaced,
                   const std::string& content) {
  const fs::path dir = parent / name;
  fs::create_directories(dir);
  for (const char* file : {"det.onnx", "rec_latin.onnx", "ppocr_keys_v1.txt"}) {
    if (file == replaced) {
      std::ofstream(dir / file, std::ios::binary) << content;
    } else {
      fs::create_symlink(kModels / file, dir / file);
    }
  }
  return dir;
}

TEST(HostileInput, BrokenModelFilesEndWithTheirExactReport) {
  TempDir temp;
  std::string random_bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;  // any fixed byte sequence that is not a model
    random_bytes.push_back(static_cast<char>(state >> 24));
  }
  const auto text = model_dir(temp.path(), "text", "det.onnx", "this is not a model\n");
  const auto noise = model_dir(temp.path(), "noise", "det.onnx", random_bytes);
  const auto latin1 = model_dir(temp.path(), "latin1", "ppocr_keys_v1.txt", "a\nb\xE9\nc\n");
  const auto short_dict = model_dir(temp.path(), "short", "ppocr_keys_v1.txt", "a\nb\nc\nd\ne\n");
  const auto report = [](const fs::path& dir, const std::string& failure) {
    return "Error: PP-OCR models not found at '" + dir.string() +
           "'. Please ensure the models are installed. Error: " + failure + "\n";
  };
  expect_failures({
      {"text model",
       {"-i", kStatement, "--model-dir", text.string()},
       report(text, "Failed to load detection model: " + (text / "det.onnx").string())},
      {"random model",
       {"-i", kStatement, "--model-dir", noise.string()},
       report(noise, "Failed to load detection model: " + (noise / "det.onnx").string())},
      {"dictionary not UTF-8",
       {"-i", kStatement, "--model-dir", latin1.string()},
       report(latin1,
              "Failed to read character dictionary: " + (latin1 / "ppocr_keys_v1.txt").string())},
      {"dictionary of another model",
       {"-i", kStatement, "--model-dir", short_dict.string()},
       report(short_dict, "Character dictionary " + (short_dict / "ppocr_keys_v1.txt").string() +
                              " holds 7 classes with the blank and the space, but the "
                              "recognition model " +
                              (short_dict / "rec_latin.onnx").string() + " has 6625")},
  });
}

TEST(HostileInput, UnwritableOutputPathFailsAndLeavesNoFile) {
  TempDir temp;
  const fs::path regular = temp.path() / "regular";
  std::ofstream(regular) << "keep\n";
  const fs::path directory = temp.path() / "directory";
  fs::create_directory(directory);
  // All fail for root too: a file cannot hold a directory entry, a directory cannot be opened
  // for writing, and every write to /dev/full fails.
  expect_failures({
      {"parent is a file",
       {"-i", kStatement, "-o", (regular / "out.json").string()},
       "Error: Not a directory (os error 20)\n"},
      {"path is a directory",
       {"-i", kStatement, "-o", directory.string()},
       "Error: Is a directory (os error 21)\n"},
      {"device is full",
       {"-i", kStatement, "-o", "/dev/full"},
       "Error: No space left on device (os error 28)\n"},
  });
  std::ifstream kept(regular);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep\n");
  EXPECT_TRUE(fs::is_empty(directory));
  std::vector<fs::path> entries(fs::directory_iterator(temp.path()), {});
  EXPECT_EQ(entries.size(), 2u);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileInput, InputThatIsNotARegularFileIsRefusedBeforeItIsRead) {
  TempDir temp;
  const fs::path fifo = temp.path() / "statement.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: 600 MiB that take no disk, above what the program reads into memory.
  const fs::path large = temp.path() / "large.pdf";
  std::ofstream(large) << "%PDF-1.4\n";
  fs::resize_file(large, std::uint64_t{600} << 20);
  const auto report = [](const std::string& path, const std::string& reason) {
    return "Error: Failed to load PDF: " + path + "\n\nCaused by:\n    " + path + ": " + reason +
           "\n";
  };
  expect_failures({
      // These read a gigabyte and ended with "internal error: std::bad_alloc".
      {"endless device",
       {"-i", "/dev/zero"},
       report("/dev/zero", "not a regular file but a character device")},
      {"random device",
       {"-i", "/dev/urandom"},
       report("/dev/urandom", "not a regular file but a character device")},
      // This one waited for a writer for ever.
      {"pipe", {"-i", fifo.string()}, report(fifo.string(), "not a regular file but a pipe")},
      {"too large",
       {"-i", large.string()},
       report(large.string(), "the file is larger than the limit of 536870912 bytes")},
  });
}

TEST(HostileInput, ModelFilesAndDictionaryMustBeRegularFiles) {
  TempDir temp;
  // The real models linked into a directory, with `special` made a pipe or a directory.
  const auto models = [&](const std::string& name, const std::string& special, bool pipe) {
    const fs::path dir = temp.path() / name;
    fs::create_directories(dir);
    for (const char* file : {"det.onnx", "rec_latin.onnx", "ppocr_keys_v1.txt"}) {
      if (file != special) {
        fs::create_symlink(kModels / file, dir / file);
      } else if (pipe) {
        EXPECT_EQ(::mkfifo((dir / file).c_str(), 0600), 0);
      } else {
        fs::create_directory(dir / file);
      }
    }
    return dir;
  };
  const auto report = [](const fs::path& dir, const std::string& failure) {
    return "Error: PP-OCR models not found at '" + dir.string() +
           "'. Please ensure the models are installed. Error: " + failure + "\n";
  };
  const auto det_pipe = models("det_pipe", "det.onnx", true);
  const auto rec_pipe = models("rec_pipe", "rec_latin.onnx", true);
  const auto dict_pipe = models("dict_pipe", "ppocr_keys_v1.txt", true);
  const auto dict_dir = models("dict_dir", "ppocr_keys_v1.txt", false);
  expect_failures({
      {"detection model is a pipe",
       {"-i", kStatement, "--model-dir", det_pipe.string()},
       report(det_pipe, "Failed to load detection model: " + (det_pipe / "det.onnx").string() +
                            " (not a regular file but a pipe)")},
      {"recognition model is a pipe",
       {"-i", kStatement, "--model-dir", rec_pipe.string()},
       report(rec_pipe,
              "Failed to load recognition model: " + (rec_pipe / "rec_latin.onnx").string() +
                  " (not a regular file but a pipe)")},
      {"dictionary is a pipe",
       {"-i", kStatement, "--model-dir", dict_pipe.string()},
       report(dict_pipe, "Failed to read character dictionary: " +
                             (dict_pipe / "ppocr_keys_v1.txt").string())},
      // A directory used to read as an empty dictionary: every scanned page then read as nothing.
      {"dictionary is a directory",
       {"-i", kStatement, "--model-dir", dict_dir.string()},
       report(dict_dir,
              "Failed to read character dictionary: " + (dict_dir / "ppocr_keys_v1.txt").string())},
  });
}

TEST(HostileInput, OutputFileIsReplacedWholeOrLeftAlone) {
  TempDir temp;
  const fs::path target = temp.path() / "out.json";
  std::ofstream(target) << "previous good output\n";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A file-size limit far below the document: the write fails part way.
  const auto limited = testing_support::run_process(
      "/usr/bin/prlimit",
      {"prlimit", "--fsize=1024", CORVELLE_BINARY, "-i", kStatement, "-o", target.string()},
      {{"CORVELLE_LOG", "error"},
       {"PPOCR_MODEL_DIR", std::nullopt},
       {"PDFIUM_LIB_PATH", std::nullopt},
       {"ORT_DYLIB_PATH", std::nullopt}},
      CORVELLE_SOURCE_DIR);
  EXPECT_EQ(limited.status, 1) << "a status of -1 means the program died of a signal";
  EXPECT_EQ(final_report(limited.err), "Error: File too large (os error 27)\n");
  EXPECT_EQ(read_file(target), "previous good output\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);

  // Without the limit the file is replaced by the whole document, keeps its permissions, and a
  // link to it stays a link.
  const fs::path link = temp.path() / "link.json";
  fs::create_symlink(target, link);
  const auto result = corvelle({"-i", kStatement, "-o", link.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(link));
  const auto document = nlohmann::json::parse(read_file(target));
  EXPECT_THAT(document["accounts"], Not(IsEmpty()));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);

  // Standard output redirected to a file is written into, not replaced behind the shell's back.
  const auto into_stdout = corvelle({"-i", kStatement, "-o", "/dev/stdout"});
  ASSERT_EQ(into_stdout.status, 0) << into_stdout.err;
  EXPECT_EQ(into_stdout.out, read_file(target));
}

// A limit on the size of files far above the document leaves the run as it is: a scanned page's
// pixels pass from the child that draws it through memory no file stands for. Under a 64 MiB limit
// every scanned page used to fail ("ftruncate: File too large").
TEST(HostileInput, AFileSizeLimitLeavesAScanAsItIs) {
  const std::string input = "tests/fixtures/statements/en_us_checking_scanned.pdf";
  const auto usual = corvelle({"-i", input});
  ASSERT_EQ(usual.status, 0) << usual.err;
  const auto limited = testing_support::run_process(
      "/usr/bin/prlimit", {"--fsize=67108864", CORVELLE_BINARY, "-i", input}, program_env({}),
      CORVELLE_SOURCE_DIR);
  ASSERT_EQ(limited.status, 0) << limited.err;
  EXPECT_THAT(warnings(limited.err), IsEmpty());
  EXPECT_EQ(limited.out, usual.out);
}

// The fewest open files a sanitized program runs with: the sanitizers' checks take descriptors of
// their own (a pipe to test whether memory can be read), and fail short of them.
constexpr int kSanitizedOpenFiles = 6;

// The program run with its standard streams alone open (standard error as `err` says) and at most
// `files` files open at once.
ProcessResult with_open_files(int files, const std::vector<std::string>& args,
                              Stderr err = Stderr::Captured) {
  const std::string first_closed = err == Stderr::Closed ? "2" : "3";
  std::vector<std::string> command = {
      "-MPOSIX",
      "-e",
      "POSIX::close($_) for " + first_closed + " .. 1023; exec @ARGV or die",
      "/usr/bin/prlimit",
      "--nofile=" + std::to_string(files),
      CORVELLE_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return testing_support::run_process("/usr/bin/perl", command, program_env({}),
                                      CORVELLE_SOURCE_DIR);
}

// A tight limit on open files costs time, not the run: with 5 to 7 files the program reads a text
// statement and a scan as usual. With 6 or 7 the children it started at once held the descriptors
// the models needed, and the run failed ("PP-OCR models not found" or "Failed to start the page
// reader").
TEST(HostileInput, AFewOpenFilesAreEnough) {
  for (const std::string& input : {std::string(kStatement), fixture("scanned.pdf")}) {
    const auto usual = corvelle({"-i", input});
    ASSERT_EQ(usual.status, 0) << usual.err;
    for (const int files : {5, 6, 7}) {
      if (files < kSanitizedOpenFiles && heap::kSanitizerAllocator) {
        continue;
      }
      SCOPED_TRACE(::testing::Message() << input << " with " << files << " open files");
      const auto limited = with_open_files(files, {"-i", input});
      ASSERT_EQ(limited.status, 0) << limited.err;
      EXPECT_EQ(warnings(limited.err), warnings(usual.err));
      EXPECT_EQ(limited.out, usual.out);
    }
  }
}

// With fewer files than a child takes to start, no page can be read: the report says why, before
// the models are loaded. It used to name the models ("PP-OCR models not found") and no cause.
TEST(HostileInput, TooFewOpenFilesAreNamed) {
  if (heap::kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizers' own checks fail first, short of descriptors";
  }
  const auto limited = with_open_files(4, {"-i", kStatement});
  EXPECT_EQ(limited.status, 1) << limited.err;
  EXPECT_EQ(final_report(limited.err),
            "Error: Failed to start the page reader\n\nCaused by:\n    Too many open files\n");
}

TEST(HostileInput, OutputNamedAsStandardOutputIsAppendedWhereTheShellAppends) {
  TempDir temp;
  const fs::path log = temp.path() / "log";
  std::ofstream(log) << "earlier line\n";
  const auto result =
      testing_support::run_process("/bin/sh",
                                   {"-c", "exec \"$0\" -i \"$1\" -o /dev/stdout >> \"$2\"",
                                    CORVELLE_BINARY, kStatement, log.string()},
                                   {{"CORVELLE_LOG", "error"},
                                    {"PPOCR_MODEL_DIR", std::nullopt},
                                    {"PDFIUM_LIB_PATH", std::nullopt},
                                    {"ORT_DYLIB_PATH", std::nullopt}},
                                   CORVELLE_SOURCE_DIR);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string written = read_file(log);
  ASSERT_TRUE(written.starts_with("earlier line\n{")) << written.substr(0, 100);
  EXPECT_THAT(nlohmann::json::parse(written.substr(13))["accounts"], Not(IsEmpty()));
}

TEST(HostileInput, OutputThatIsTheInputIsRefusedBeforeAnythingIsRead) {
  TempDir temp;
  const fs::path input = temp.path() / "statement.pdf";
  fs::copy_file(fs::path(CORVELLE_SOURCE_DIR) / kStatement, input);
  const std::string before = read_file(input);
  const fs::path alias = temp.path() / "alias.pdf";
  fs::create_symlink(input, alias);
  for (const fs::path& output : {input, alias}) {
    SCOPED_TRACE(output.string());
    const auto result = corvelle({"-i", input.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 1);
    // Not a log line: neither the models nor the statement were loaded.
    EXPECT_EQ(result.err, "Error: The output file " + output.string() + " is the input file " +
                              input.string() + "; refusing to write over it\n");
    EXPECT_EQ(read_file(input), before);
  }
}

TEST(HostileInput, ClosedStandardOutputIsAnErrorNotSilence) {
  const auto result = corvelle({"-i", kStatement}, {}, Stdout::ClosedPipe);
  EXPECT_EQ(result.status, 1) << "a status of -1 means the program died of a signal";
  EXPECT_EQ(final_report(result.err),
            "Error: failed to write to standard output: Broken pipe (os error 32)\n");
}

// Page trees that never reach a page end promptly: with an error naming the page when none could
// be loaded, with what PDFium could load otherwise.
TEST(HostileInput, DeepAndCyclicPageTreesEndPromptly) {
  for (const char* file : {"deep_page_tree.pdf", "self_kid_page_tree.pdf"}) {
    SCOPED_TRACE(file);
    const auto result = corvelle({"-i", fixture(file)});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(
        result.err,
        HasSubstr("WARN  corvelle::pdf::reader] Page 1 of 1 could not be loaded and is left "
                  "out\n"));
    EXPECT_EQ(final_report(result.err),
              "Error: Failed to load PDF: " + fixture(file) +
                  "\n\nCaused by:\n    page 1 of 1 could not be loaded\n");
  }
  const auto cyclic = corvelle({"-i", fixture("cyclic_page_tree.pdf")});
  ASSERT_EQ(cyclic.status, 0) << cyclic.err;
  EXPECT_EQ(nlohmann::json::parse(cyclic.out)["metadata"]["total_pages"], 2);
  // No page is left out; the two pages have no transaction.
  EXPECT_THAT(warnings(cyclic.err),
              ElementsAre("corvelle] No transaction found in the statement's 2 pages"));
}

// A damaged page, or one whose content would take gigabytes to parse (a 2 KB page that inflates
// to 256 MiB of drawing operators), costs its own transactions only, and never silently.
TEST(HostileInput, PagesAfterAnUnreadablePageAreStillRead) {
  const struct {
    const char* file;
    std::string warning;
  } cases[] = {
      {"unloadable_middle_page.pdf", "Page 2 of 3 could not be loaded and is left out\n"},
      // The sanitizer's allocator ends the process itself when the limit refuses it memory.
      {"drawing_bomb_page.pdf", heap::kSanitizerAllocator
                                    ? "Page 2 of 3 could not be loaded and is left out: reading it "
                                    : "Page 2 of 3 could not be loaded and is left out: reading it "
                                      "needs more than 512 MiB of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = corvelle({"-i", fixture(c.file)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("WARN  corvelle::pdf::reader] " + c.warning));
    const auto document = nlohmann::json::parse(result.out);
    std::vector<int> pages;
    for (const auto& account : document["accounts"]) {
      for (const auto& transaction : account["transactions"]) {
        pages.push_back(transaction["page"].get<int>());
      }
    }
    EXPECT_THAT(pages, ::testing::ElementsAre(1, 1, 1, 3, 3, 3));
  }
}

// The pages left out are pages of the statement: its page count, and the warning of a statement
// without transactions, count them, while their own warnings name them. Both used to count only
// the pages read.
TEST(HostileInput, PageCountsIncludeThePagesLeftOut) {
  const struct {
    const char* file;
    int pages;             // the document's
    const char* left_out;  // the start of the warning that names the pages left out
    // The page of the last transaction, kept from the document; 0 for a statement without
    // transactions, whose warning counts the pages.
    int last_page;
  } cases[] = {
      {"unloadable_page.pdf", 3, "corvelle::pdf::reader] Page 2 of 3 could not be loaded", 0},
      {"unloadable_first_page.pdf", 2, "corvelle::pdf::reader] Page 1 of 2 could not be loaded", 0},
      {"unloadable_middle_page.pdf", 3, "corvelle::pdf::reader] Page 2 of 3 could not be loaded",
       3},
      {"overcounted_page_tree.pdf", 5000,
       "corvelle::pdf::reader] Pages 3 to 5000 of 5000 could not be loaded", 2},
      {"unreadable_scans_between.pdf", 5,
       "corvelle::ocr::provider] Page 2 cannot be read by OCR and is left out", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto result = corvelle({"-i", fixture(c.file)});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["metadata"]["total_pages"], c.pages);
    const auto found = warnings(result.err);
    ASSERT_FALSE(found.empty());
    EXPECT_THAT(found.front(), ::testing::StartsWith(c.left_out));
    if (c.last_page == 0) {
      EXPECT_THAT(document["accounts"], IsEmpty());
      EXPECT_EQ(found.back(), "corvelle] No transaction found in the statement's " +
                                  std::to_string(c.pages) + " pages");
    } else {
      ASSERT_EQ(document["accounts"].size(), 1u);
      EXPECT_EQ(document["accounts"][0]["transactions"].back()["page"], c.last_page);
      EXPECT_THAT(found, ::testing::Each(Not(HasSubstr("No transaction found"))));
    }
  }
}

// Date, description, amount and page of every transaction in a JSON document of the program or
// of a fixture's truth.
std::vector<std::string> transactions_of(const nlohmann::json& transactions) {
  std::vector<std::string> rows;
  for (const auto& t : transactions) {
    rows.push_back(
        t.at("date").get<std::string>() + " | " + t.at("description").get<std::string>() + " | " +
        t.at("amount").get<std::string>() + " | page " + std::to_string(t.at("page").get<int>()));
  }
  return rows;
}

// A scanned page that OCR cannot read costs its own transactions only: its warning says which
// and why, and the scanned pages around it are read. Each kind used to end the run with status 1.
TEST(HostileInput, ScannedPagesAroundOnesThatOcrCannotReadAreStillRead) {
  const auto result = corvelle({"-i", fixture("unreadable_scans_between.pdf")});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto left_out = [](int page) {
    return "corvelle::ocr::provider] Page " + std::to_string(page) +
           " cannot be read by OCR and is left out: ";
  };
  EXPECT_THAT(
      warnings(result.err),
      ElementsAre(
          left_out(2) + "a page of 0.001x0.001 points is 0x0 pixels at 300 dpi, too small to draw",
          left_out(3) +
              "a page of 14400x14400 points needs 29999x29999 pixels at 150 dpi, more than "
              "the limit of 67108864 pixels",
          left_out(4) +
              "a page of 14400x1 points is 59999x4 pixels at 300 dpi, more than 128 times "
              "as long as it is wide"));
  std::ifstream in(kPageFixtures / "unreadable_scans_between.json");
  const auto truth = nlohmann::json::parse(in);
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document.at("accounts").size(), 1u);
  EXPECT_EQ(transactions_of(document.at("accounts")[0].at("transactions")),
            transactions_of(truth.at("transactions")));
}

// Started by a parent that ignores SIGCHLD, the program still learns how its reader's child
// ended: a page that ended its child used to be reported as "ended with status 0".
TEST(HostileInput, ChildSignalIgnoredByTheParentChangesNothing) {
  const auto input = fixture("drawing_bomb_page.pdf");
  const auto usual = corvelle({"-i", input});
  const auto ignoring = testing_support::run_process(
      "/usr/bin/perl",
      {"-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die", CORVELLE_BINARY, "-i", input},
      program_env({}), CORVELLE_SOURCE_DIR);
  ASSERT_EQ(usual.status, 0) << usual.err;
  EXPECT_EQ(ignoring.status, 0) << ignoring.err;
  EXPECT_EQ(ignoring.out, usual.out);
  EXPECT_THAT(warnings(usual.err), ElementsAre(HasSubstr("Page 2 of 3 could not be loaded")));
  EXPECT_EQ(warnings(ignoring.err), warnings(usual.err));
}

// The program started in the background from the repository root, its output going to files, so
// that a test can act on its children while it runs. Killed, if still running, when destroyed.
class Background {
 public:
  Background(const std::vector<std::string>& args, Environment env,
             Stderr err_mode = Stderr::Captured) {
    const Environment full = program_env(std::move(env));
    pid_ = ::fork();
    if (pid_ == 0) {
      std::signal(SIGPIPE, SIG_DFL);
      const int out = ::open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      if (err_mode == Stderr::Closed) {
        ::close(2);
      } else {
        ::dup2(::open(err_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      }
      testing_support::exec_program(CORVELLE_BINARY, args, full, CORVELLE_SOURCE_DIR);
    }
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the program to end.
  ProcessResult wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ProcessResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_file(out_path());
    result.err = read_file(err_path());
    return result;
  }

  // Waits for a child of the program named `name` that is not among `known`, and returns it; -1
  // when the program ends first, or has started none after a time no run of a test takes.
  pid_t new_child(const std::set<pid_t>& known, const std::string& name) const {
    const auto give_up = std::chrono::steady_clock::now() + kChildWait;
    while (std::chrono::steady_clock::now() < give_up) {
      for (const pid_t child : testing_support::children_named(pid_, name)) {
        if (known.count(child) == 0) {
          return child;
        }
      }
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          ended.si_pid != 0) {
        ADD_FAILURE() << "the program ended before it started another child";
        return -1;
      }
      std::this_thread::sleep_for(kPoll);
    }
    ADD_FAILURE() << "the program started no other child";
    return -1;
  }

 private:
  static constexpr std::chrono::milliseconds kPoll{1};
  static constexpr std::chrono::minutes kChildWait{2};

  std::string out_path() const { return temp_.path() / "out"; }
  std::string err_path() const { return temp_.path() / "err"; }

  TempDir temp_;
  pid_t pid_ = -1;
};

// What the program's children go by: the one that reads the pages and the one that draws them.
const std::string kReadingChild = "corvelle-read";
const std::string kDrawingChild = "corvelle-draw";

// The bytes a process has written so far.
std::uint64_t bytes_written(pid_t pid) {
  return testing_support::bytes_moved(pid, "wchar");
}

// Where the program loads PDFium from: a link the test points at the real library, or at a pipe
// without a writer, where a child that loads it waits until it is killed. So the test knows
// where a child stands when it kills it.
class PdfiumLink {
 public:
  PdfiumLink() {
    EXPECT_EQ(::mkfifo((temp_.path() / "pipe").c_str(), 0600), 0);
    to_library();
  }
  std::string path() const { return temp_.path() / "libpdfium.so"; }
  void to_library() { point_at(kRealPdfium); }
  void to_pipe() { point_at(temp_.path() / "pipe"); }

 private:
  // Replaced in one rename, so a child never finds the link missing.
  void point_at(const fs::path& target) {
    const fs::path next = temp_.path() / "next";
    fs::create_symlink(target, next);
    fs::rename(next, path());
  }
  TempDir temp_;
};

// The transactions of a written document.
std::size_t transaction_count(const std::string& out) {
  const auto document = nlohmann::json::parse(out);
  std::size_t count = 0;
  for (const auto& account : document["accounts"]) {
    count += account["transactions"].size();
  }
  return count;
}

// The thousand-page statement is read, while a test kills the reading child after it has sent
// some pages (it is then held by the full pipe, far from the end).
constexpr std::uint64_t kSomePagesBytes = 64 << 10;

// A reading child killed from outside (the user, the system out of memory) costs nothing: the page
// or the opening it was at is read again by a new child. Only a second failure leaves a page out,
// and its warning names the signal seen, not a guess at its cause.
TEST(HostileInput, ReaderKilledFromOutsideReadsThePageAgain) {
  const std::string input = fixture("long_statement.pdf");
  const auto expected = nlohmann::json::parse(std::ifstream(kPageFixtures / "long_statement.json"));
  const auto all = expected["transactions"].get<std::size_t>();
  const std::string once_more = "reading it ended with signal 9";
  const struct {
    const char* name;
    bool at_opening;  // killed while it loads PDFium, else after it sent some pages
    int kills;
  } cases[] = {
      {"page, once", false, 1},
      {"page, twice", false, 2},
      {"opening, once", true, 1},
      {"opening, twice", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfiumLink pdfium;
    if (c.at_opening) {
      pdfium.to_pipe();
    }
    Background run({"-i", input}, {{"PDFIUM_LIB_PATH", pdfium.path()}});
    std::set<pid_t> seen;
    for (int kill = 0; kill < c.kills; ++kill) {
      const pid_t child = run.new_child(seen, kReadingChild);
      ASSERT_GT(child, 0);
      seen.insert(child);
      if (kill == 0 && !c.at_opening) {
        while (bytes_written(child) < kSomePagesBytes) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      // The child started next waits at the pipe until it is killed too.
      if (kill + 1 < c.kills) {
        pdfium.to_pipe();
      } else {
        pdfium.to_library();
      }
      ::kill(child, SIGKILL);
    }
    const ProcessResult result = run.wait();
    if (c.kills == 1) {
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_THAT(warnings(result.err), IsEmpty());
      EXPECT_EQ(transaction_count(result.out), all);
    } else if (!c.at_opening) {
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_THAT(warnings(result.err),
                  ElementsAre(::testing::MatchesRegex(
                      "corvelle::pdf::reader\\] Page [0-9]+ of 1000 could not be loaded and is "
                      "left out: " +
                      once_more)));
      EXPECT_EQ(transaction_count(result.out), all - 3);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(final_report(result.err),
                "Error: Failed to load PDF: " + input + "\n\nCaused by:\n    " + once_more + "\n");
    }
  }
}

// Whether a process has ended (it may wait to be reaped).
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return true;
  }
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

// A scanned page is drawn for OCR in a child held to the bounds of reading, and by the same rule:
// killed from outside once, it is drawn again; twice, it is left out with a warning naming the
// signal, and the pages read stay. It used to be drawn by the program itself. The first drawing
// child reads the first page as soon as it starts and, when it is a scan, draws it before it is
// asked for: killed then, that page is drawn again too.
TEST(HostileInput, DrawingKilledFromOutsideDrawsThePageAgain) {
  const struct {
    const char* file;
    const char* left_out;  // the page left out after two kills
    bool pages_left;       // whether a page is read then
    int pages;             // the document's, that left out among them
    // Neither has a transaction: the warning, which counts the page left out too.
    const char* none_found;
  } cases[] = {
      // A text page first: the scan is drawn when asked for.
      {"mixed.pdf", "Page 2 of 2", true, 2, "No transaction found in the statement's 2 pages"},
      // A scan first: drawn ahead.
      {"scanned.pdf", "Page 1 of 1", false, 1, "No transaction found in the statement's 1 page"},
  };
  for (const auto& c : cases) {
    const std::string input = fixture(c.file);
    const auto usual = corvelle({"-i", input});
    ASSERT_EQ(usual.status, 0) << usual.err;
    for (const int kills : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << c.file << ", killed " << kills << " times");
      PdfiumLink pdfium;
      Background run({"-i", input}, {{"PDFIUM_LIB_PATH", pdfium.path()}});
      // The first drawing child is held at once, wherever it stands with the first page, and
      // killed once the reading child has sent these few pages and ended, before the models are
      // loaded and anything is asked of it.
      const pid_t ahead = run.new_child({}, kDrawingChild);
      ASSERT_GT(ahead, 0);
      ::kill(ahead, SIGSTOP);
      const pid_t reader = run.new_child({}, kReadingChild);
      ASSERT_GT(reader, 0);
      while (!has_ended(reader)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Until the last kill, every child started loads PDFium from the pipe and waits there.
      if (kills > 1) {
        pdfium.to_pipe();
      }
      ::kill(ahead, SIGKILL);
      std::set<pid_t> seen{ahead};
      for (int kill = 1; kill < kills; ++kill) {
        const pid_t drawing = run.new_child(seen, kDrawingChild);
        ASSERT_GT(drawing, 0);
        seen.insert(drawing);
        // It has read what it was asked for: it is on its page, at the pipe.
        while (testing_support::bytes_moved(drawing, "rchar") == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (kill + 1 == kills) {
          pdfium.to_library();
        }
        ::kill(drawing, SIGKILL);
      }
      const ProcessResult result = run.wait();
      if (kills == 1) {
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(warnings(result.err), ElementsAre(std::string("corvelle] ") + c.none_found));
        EXPECT_EQ(result.out, usual.out);
        continue;
      }
      const std::string left_out = std::string("corvelle::pdf::reader] ") + c.left_out +
                                   " could not be rendered and is left out: rendering it ended "
                                   "with signal 9";
      if (c.pages_left) {
        EXPECT_THAT(warnings(result.err),
                    ElementsAre(left_out, std::string("corvelle] ") + c.none_found));
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(nlohmann::json::parse(result.out)["metadata"]["total_pages"], c.pages);
      } else {
        EXPECT_THAT(warnings(result.err), ElementsAre(left_out));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(final_report(result.err), "Error: Failed to load PDF: " + input +
                                                "\n\nCaused by:\n    no page could be rendered\n");
      }
    }
  }
}

// The anonymous memory process `pid` holds resident, in KiB.
std::uint64_t anonymous_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) {
      return std::stoull(line.substr(8));
    }
  }
  return 0;
}

// Holds the program's first drawing child until the reading child has ended, then kills it, before
// anything is asked of it: the pages are drawn by a child started in its place. Returns the child
// killed, or -1.
pid_t kill_first_drawing_child(const Background& run) {
  const pid_t first = run.new_child({}, kDrawingChild);
  if (first < 0) {
    return first;
  }
  ::kill(first, SIGSTOP);
  const pid_t reader = run.new_child({}, kReadingChild);
  while (reader > 0 && !has_ended(reader)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(first, SIGKILL);
  return reader > 0 ? first : -1;
}

// A drawing child that replaces one killed from outside is forked from a small process started
// before the models were loaded, so it costs what the first one did: at its start it holds little
// memory of its own. It used to be forked from the program holding the models, sharing all of its
// memory, which made every page the program wrote afterwards fault.
TEST(HostileInput, AReplacedDrawingChildIsForkedFromASmallProcess) {
  Background run({"-i", fixture("scanned.pdf")}, {});
  const pid_t first = kill_first_drawing_child(run);
  ASSERT_GT(first, 0);
  // The page is asked for once the models are loaded: the child that draws it is started then.
  const pid_t replacement = run.new_child({first}, kDrawingChild);
  ASSERT_GT(replacement, 0);
  const std::uint64_t replacement_kib = anonymous_kib(replacement);
  const std::uint64_t program_kib = anonymous_kib(run.pid());
  const ProcessResult result = run.wait();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_LT(replacement_kib * 4, program_kib)
      << "replacement " << replacement_kib << " KiB, program " << program_kib << " KiB";
}

// With standard error closed, a scan is read as with it open. The socket of a drawing child started
// after the start (the children under a tight limit on open files, one in place of a child killed
// or of one held past a page's 20 s) used to take descriptor 2: the log lines went to that child as
// requests for pages, and the run ended with status 1 and nothing written. Each case expects the
// three-page scan's transactions from page `first_page` on.
void expect_three_page_scan_read(const ProcessResult& result, int first_page) {
  ASSERT_EQ(result.status, 0) << "standard error was closed: the report went nowhere";
  const auto truth =
      nlohmann::json::parse(std::ifstream(kPageFixtures / "three_page_scan.json"))["transactions"];
  nlohmann::json wanted = nlohmann::json::array();
  for (const auto& transaction : truth) {
    if (transaction.at("page").get<int>() >= first_page) {
      wanted.push_back(transaction);
    }
  }
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document.at("accounts").size(), 1u);
  EXPECT_EQ(transactions_of(document.at("accounts")[0].at("transactions")),
            transactions_of(wanted));
}

TEST(HostileInput, ClosedStandardErrorUnderATightLimitOnOpenFiles) {
  expect_three_page_scan_read(
      with_open_files(12, {"-i", fixture("three_page_scan.pdf")}, Stderr::Closed), 1);
}

TEST(HostileInput, ClosedStandardErrorWithAReplacedDrawingChild) {
  Background run({"-i", fixture("three_page_scan.pdf")}, {}, Stderr::Closed);
  ASSERT_GT(kill_first_drawing_child(run), 0);
  expect_three_page_scan_read(run.wait(), 1);
}

// The first page, held past its 20 s, is left out; the child started in place of the one held draws
// the other two.
TEST(HostileInput, ClosedStandardErrorWithAPagePastItsTime) {
  Background run({"-i", fixture("three_page_scan.pdf")}, {}, Stderr::Closed);
  const pid_t first = run.new_child({}, kDrawingChild);
  ASSERT_GT(first, 0);
  ::kill(first, SIGSTOP);
  expect_three_page_scan_read(run.wait(), 2);
}

// Statements whose first page is heavy to read (yet within its bound) and whose next pages are
// content bombs read as they always did: the rows of the pages read, the bombs left out by name.
// The scanned first page is drawn by the drawing child started at the start, and by no other: it
// used to be drawn a second time, by a new child, as the last reading child said it had handed
// nothing over.
TEST(HostileInput, HeavyFirstPagesBeforeContentBombsAreReadAndDrawnOnce) {
  if (heap::kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator takes the heavy page past its bound, and each bomb "
                    "past its time";
  }
  const struct {
    const char* name;
    const char* left_out;
  } cases[] = {
      {"heavy_scan_then_bombs",
       "Pages 2 to 3 of 4 could not be loaded and are left out: reading it needs more than 512 "
       "MiB of memory (2 pages)"},
      {"heavy_text_then_bomb",
       "Page 2 of 3 could not be loaded and is left out: reading it needs more than 512 MiB of "
       "memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Background run({"-i", (testing::kBoundFixtures / (std::string(c.name) + ".pdf")).string()}, {});
    std::set<pid_t> drawing;
    while (!has_ended(run.pid())) {
      for (const pid_t child : testing_support::children_named(run.pid(), kDrawingChild)) {
        drawing.insert(child);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const ProcessResult result = run.wait();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(warnings(result.err),
                ElementsAre(std::string("corvelle::pdf::reader] ") + c.left_out));
    std::ifstream in(testing::kBoundFixtures / (std::string(c.name) + ".json"));
    const auto truth = nlohmann::json::parse(in);
    const auto document = nlohmann::json::parse(result.out);
    ASSERT_EQ(document.at("accounts").size(), 1u);
    EXPECT_EQ(transactions_of(document.at("accounts")[0].at("transactions")),
              transactions_of(truth.at("transactions")));
    EXPECT_EQ(drawing.size(), 1u);
  }
}

// A page tree that claims 5,000 pages over two real ones: the 4,998 pages PDFium cannot load are
// one warning with their count, not a line each.
TEST(HostileInput, RunOfPagesLeftOutIsOneWarning) {
  const auto result = corvelle({"-i", fixture("overcounted_page_tree.pdf")});
  ASSERT_EQ(result.status, 0) << final_report(result.err);
  EXPECT_THAT(warnings(result.err),
              ElementsAre("corvelle::pdf::reader] Pages 3 to 5000 of 5000 could not be loaded and "
                          "are left out (4998 pages)"));
  EXPECT_EQ(transaction_count(result.out), 6u);
}

// "-12.34" as -1234.
std::int64_t cents(const std::string& amount) {
  std::string digits = amount;
  const auto point = digits.find('.');
  if (point == std::string::npos || digits.size() - point != 3) {
    ADD_FAILURE() << "not an amount with cents: " << amount;
    return 0;
  }
  digits.erase(point, 1);
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

TEST(HostileInput, ThousandPageStatementLosesNoTransaction) {
  const auto result = corvelle({"-i", fixture("long_statement.pdf")});
  ASSERT_EQ(result.status, 0) << final_report(result.err);
  const auto expected = nlohmann::json::parse(std::ifstream(kPageFixtures / "long_statement.json"));
  const auto document = nlohmann::json::parse(result.out);
  EXPECT_EQ(document["metadata"]["total_pages"], expected["pages"]);

  std::vector<nlohmann::json> transactions;
  for (const auto& account : document["accounts"]) {
    for (const auto& transaction : account["transactions"]) {
      transactions.push_back(transaction);
    }
  }
  ASSERT_EQ(transactions.size(), expected["transactions"].get<std::size_t>());
  for (const auto& [found, wanted] : {std::pair{transactions.front(), expected["first"]},
                                      std::pair{transactions.back(), expected["last"]}}) {
    EXPECT_EQ(found["date"], wanted["date"]);
    EXPECT_EQ(found["description"], wanted["description"]);
    EXPECT_EQ(found["amount"], wanted["amount"]);
  }
  EXPECT_EQ(transactions.back()["page"], expected["pages"]);
  std::int64_t total = 0;
  for (const auto& transaction : transactions) {
    total += cents(transaction["amount"].get<std::string>());
  }
  EXPECT_EQ(total, cents(expected["total"].get<std::string>()));
}

}  // namespace
}  // namespace corvelle
