/*
 * Checks the loading of a recogniser's character dictionary from a text file and the built-in
 * Latin character set, checking the characters each yields. The built-in set is also checked by
 * decoding one-hot score tables through ctc_decode. The fixture gives each test its own temporary
 * directory and writes the dictionary into it through write. The directory is removed after the
 * test. In the expectations shown, a loaded dictionary has the blank at index 0 and a space at its
 * end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/char_dict.hpp"
#include "corvelle/ocr/recognition.hpp"

namespace corvelle::ocr::ppocr_engine {
namespace {

namespace fs = std::filesystem;

class CharDict : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests in different
    // directories, so one test's TearDown cannot remove another's files.
    dir_ =
        fs::temp_directory_path() / ("corvelle_char_dict_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& content) {
    const fs::path path = dir_ / "dict.txt";
    // The temporary stream is flushed and closed at the end of the statement, before the path is
    // returned; binary mode keeps the \r\n bytes exactly as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(CharDict, TakesTheFirstCharacterOfEveryNonEmptyLine) {
  // The three inputs differ only in line endings and a trailing newline. Each yields the blank,
  // 'a', 'b' (the rest of "bc" is dropped), the space that begins " x", and the appended space;
  // the empty line adds nothing.
  for (const char* content : {"a\n\nbc\n x", "a\r\n\r\nbc\r\n x\r\n", "a\n\nbc\n x\n"}) {
    SCOPED_TRACE(content);
    log::Capture capture;
    EXPECT_THAT(load_char_dict(write(content)),
                testing::ElementsAre(U'\0', U'a', U'b', U' ', U' '));
    // The count includes the blank and the trailing space: 3 characters from the file plus 2 gives
    // 5.
    EXPECT_THAT(
        capture.messages(log::Level::Debug, "corvelle::ocr::ppocr_engine"),
        testing::ElementsAre("Loaded dictionary with 5 characters (including blank and space)"));
  }
}

TEST_F(CharDict, ReadsMultiByteCharacters) {
  // Each line's first code point is decoded from UTF-8, so the two-character second line
  // contributes only its first character.
  EXPECT_THAT(load_char_dict(write("\u20AC\n\u4E2D\u6587\n")),
              testing::ElementsAre(U'\0', U'\u20AC', U'\u4E2D', U' '));
}

TEST_F(CharDict, FailsOnAnythingButARegularUtf8File) {
  const fs::path invalid = write("a\n\xff\xfe\n");
  const fs::path fifo = dir_ / "fifo.txt";
  // The named pipe has no writer; TearDown removes it along with the directory.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    fs::path path;
    const char* cause;
  } cases[] = {
      {invalid, "stream did not contain valid UTF-8"},
      {dir_ / "missing.txt", "No such file or directory (os error 2)"},
      // A directory opens, and used to read as an empty dictionary that recognises nothing.
      {dir_, "Is a directory (os error 21)"},
      // A pipe without a writer used to block the run for ever.
      {fifo, "not a regular file but a pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      load_char_dict(c.path);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      // Each failure carries the same top-level message naming the path, with the specific reason
      // as its single cause.
      EXPECT_EQ(error.message(), "Failed to read character dictionary: " + c.path.string());
      EXPECT_THAT(error.causes(), testing::ElementsAre(c.cause));
    }
  }
}

TEST(BuiltinLatinCharset, HoldsTheLatinSetBetweenTheBlankAndTheSpace) {
  const auto set = builtin_latin_charset();
  // Layout: 0 blank, 1 space, '!' to '~' at 2 to 95 (94 characters), U+00A1 to U+00FF at 96 to 190
  // (95), eight more letters and the euro sign at 191 to 198, and a second space at 199: 200 in
  // all.
  ASSERT_EQ(set.size(), 200u);
  EXPECT_EQ(set[0], U'\0');
  EXPECT_EQ(set[1], U' ');
  EXPECT_EQ(set[2], U'!');
  EXPECT_EQ(set[95], U'~');
  EXPECT_EQ(set[96], U'\u00A1');
  EXPECT_EQ(set[190], U'\u00FF');
  EXPECT_THAT(std::vector<char32_t>(set.end() - 9, set.end()),
              testing::ElementsAre(U'\u0152', U'\u0153', U'\u0160', U'\u0161', U'\u0178', U'\u017D',
                                   U'\u017E', U'\u20AC', U' '));
  // The soft hyphen lies inside the Latin-1 run and must be present.
  EXPECT_THAT(set, testing::Contains(U'\u00AD'));
}

TEST(BuiltinLatinCharset, DecodesEachClassAsTheCharacterItStandsFor) {
  // A recogniser's classes: 0 the blank, 1 the space, then "!" to "~" from class 2, the Latin-1
  // letters from class 96 and the euro sign at class 198.
  const auto dict = builtin_latin_charset();
  const std::size_t classes = dict.size();
  const struct {
    std::vector<std::size_t> best;
    const char* text;
  } cases[] = {
      {{2 + ('A' - '!'), 0, 2 + ('1' - '!'), 1, 198}, "A1 \u20AC"},
      {{2 + ('7' - '!'), 2 + ('.' - '!'), 2 + ('0' - '!'), 0, 2 + ('0' - '!')}, "7.00"},
      {{96 + (0xE9 - 0xA1)}, "\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // One-hot scores, laid out step by step: each row holds classes values, and only the chosen
    // class scores 1. The best class at each step is therefore c.best[step]. In "7.00" the blank
    // between the two zeros keeps them as two characters, where repeated classes would merge; in
    // the last case 0xE9 - 0xA1 = 72 gives class 168.
    std::vector<float> scores(c.best.size() * classes, 0.0f);
    for (std::size_t step = 0; step < c.best.size(); ++step) {
      scores[step * classes + c.best[step]] = 1.0f;
    }
    EXPECT_EQ(ctc_decode(scores, c.best.size(), classes, dict).text, c.text);
  }
}

}  // namespace
}  // namespace corvelle::ocr::ppocr_engine
