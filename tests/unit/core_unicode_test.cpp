/*
 * Checks the Unicode helpers that work on UTF-8 strings: full case mapping, trimming and splitting
 * on the White_Space property, tests of single code point properties, and UTF-8 decoding,
 * validation and encoding.
 */
#include <gtest/gtest.h>

#include "corvelle/core/unicode.hpp"

namespace corvelle::unicode {
namespace {

TEST(Unicode, FullCaseMappingMayChangeLength) {
  // Full case mapping turns ß into two letters, so the output can be longer than the input.
  // Characters without case, such as the CJK ones, pass through unchanged.
  EXPECT_EQ(to_upper("Straße"), "STRASSE");
  EXPECT_EQ(to_upper("débit crédit"), "DÉBIT CRÉDIT");
  EXPECT_EQ(to_upper("交易日期"), "交易日期");
  EXPECT_EQ(to_lower("ÉTÉ"), "été");
}

TEST(Unicode, TrimsAndSplitsOnWhiteSpaceProperty) {
  // no-break space, ideographic space, line feed and tab are all White_Space
  EXPECT_EQ(trim("\u00a0 12,50\u3000\n"), "12,50");
  // Input made only of white space trims to empty.
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("x"), "x");
  // U+200B ZERO WIDTH SPACE is not White_Space
  EXPECT_EQ(trim("\u200bx\u200b"), "\u200bx\u200b");
  // Any run of White_Space, including no-break space and tab, separates fields, and empty pieces
  // are never returned.
  EXPECT_EQ(split_whitespace("  01/15  COFFEE\u00a0SHOP\t4.50 "),
            (std::vector<std::string_view>{"01/15", "COFFEE", "SHOP", "4.50"}));
  EXPECT_TRUE(split_whitespace(" \u2003 ").empty());
  // Every White_Space code point is removed wherever it sits, while the zero width space stays.
  EXPECT_EQ(without_white_space(" TOTAL\u00a0DES\tOP\u2003\u200bÉRATIONS "),
            "TOTALDESOP\u200bÉRATIONS");
}

TEST(Unicode, CharacterProperties) {
  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_alphabetic(U'交'));
  EXPECT_FALSE(is_alphabetic(U'5'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'\u2167'));  // ROMAN NUMERAL EIGHT, Nl
  EXPECT_TRUE(is_numeric(U'\u00bd'));  // VULGAR FRACTION ONE HALF, No
  EXPECT_FALSE(is_numeric(U'A'));
  EXPECT_TRUE(is_white_space(U'\u00a0'));
  EXPECT_FALSE(is_white_space(U'\u200b'));
}

TEST(Unicode, DecodesAndRejectsMalformedUtf8) {
  EXPECT_EQ(decode("a€𝄞"), U"a€𝄞");
  // Each invalid byte becomes one U+FFFD, and decoding goes on with the next byte.
  EXPECT_EQ(decode("a\xff"
                   "b"),
            U"a\uFFFDb");
  // A truncated three-byte sequence gives one replacement for each of its two leftover bytes.
  EXPECT_EQ(decode("\xe2\x82"), U"\uFFFD\uFFFD");
  // A literal U+FFFD is valid input, because only a malformed encoding fails.
  EXPECT_TRUE(is_valid_utf8("café \uFFFD"));
  EXPECT_FALSE(is_valid_utf8("caf\xe9"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // an overlong form
  std::string out;
  // Encoding one, two, three and four byte forms in turn must rebuild the source literal byte for
  // byte.
  for (char32_t c : std::u32string(U"x£€𝄞")) {
    append_utf8(out, c);
  }
  EXPECT_EQ(out, "x£€𝄞");
}

}  // namespace
}  // namespace corvelle::unicode
