#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/ocr/char_dict.hpp"

namespace corvelle::ocr::ppocr_engine {
namespace {

namespace fs = std::filesystem;

class CharDict : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("corvelle_char_dict_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& content) {
    const fs::path path = dir_ / "dict.txt";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

TEST_F(CharDict, TakesTheFirstCharacterOfEveryNonEmptyLine) {
  for (const char* content : {"a\n\nbc\n x", "a\r\n\r\nbc\r\n x\r\n", "a\n\nbc\n x\n"}) {
    SCOPED_TRACE(content);
    log::Capture capture;
    EXPECT_THAT(load_char_dict(write(content)),
                testing::ElementsAre(U'\0', U'a', U'b', U' ', U' '));
    EXPECT_THAT(
        capture.messages(log::Level::Debug, "corvelle::ocr::ppocr_engine"),
        testing::ElementsAre("Loaded dictionary with 5 characters (including blank and space)"));
  }
}

TEST_F(CharDict, ReadsMultiByteCharacters) {
  EXPECT_THAT(load_char_dict(write("\u20AC\n\u4E2D\u6587\n")),
              testing::ElementsAre(U'\0', U'\u20AC', U'\u4E2D', U' '));
}

TEST_F(CharDict, FailsOnInvalidUtf8OrAMissingFile) {
  const fs::path invalid = write("a\n\xff\xfe\n");
  for (const fs::path& path : {invalid, dir_ / "missing.txt"}) {
    SCOPED_TRACE(path.string());
    try {
      load_char_dict(path);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "Failed to read character dictionary: " + path.string());
      EXPECT_EQ(error.causes().size(), 1u);
    }
  }
}

TEST(BuiltinLatinCharset, HoldsTheLatinSetWithItsSpaceFirst) {
  const auto set = builtin_latin_charset();
  ASSERT_EQ(set.size(), 198u);
  EXPECT_EQ(set[0], U' ');
  EXPECT_EQ(set[1], U'!');
  EXPECT_EQ(set[94], U'~');
  EXPECT_EQ(set[95], U'\u00A1');
  EXPECT_EQ(set[189], U'\u00FF');
  EXPECT_THAT(std::vector<char32_t>(set.end() - 8, set.end()),
              testing::ElementsAre(U'\u0152', U'\u0153', U'\u0160', U'\u0161', U'\u0178', U'\u017D',
                                   U'\u017E', U'\u20AC'));
  EXPECT_THAT(set, testing::Contains(U'\u00AD'));
}

}  // namespace
}  // namespace corvelle::ocr::ppocr_engine
