/*
 * Pins the exact text debug() gives for strings, optionals, vectors and floating-point values.
 */
#include <gtest/gtest.h>

#include "corvelle/core/debug_format.hpp"

namespace corvelle {
namespace {

TEST(DebugFormat, QuotesAndEscapesText) {
  EXPECT_EQ(debug("DATE"), "\"DATE\"");
  EXPECT_EQ(debug("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  EXPECT_EQ(debug("a\nb\tc\rd"), "\"a\\nb\\tc\\rd\"");
  EXPECT_EQ(debug(std::string_view("\x01\x7f", 2)), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(debug("Libellé 摘要"), "\"Libellé 摘要\"");
}

TEST(DebugFormat, OptionalsListsAndFloats) {
  EXPECT_EQ(debug(std::optional<std::string>("x")), "Some(\"x\")");
  EXPECT_EQ(debug(std::optional<std::string>()), "None");
  EXPECT_EQ(debug(std::vector<std::string>{"A", "B"}), "[\"A\", \"B\"]");
  EXPECT_EQ(debug(std::vector<std::string>{}), "[]");
  // Whole values keep a trailing .0, and 0.1f and 595.28f print as written rather than as the
  // digits of their binary value.
  EXPECT_EQ(debug(5.0f), "5.0");
  EXPECT_EQ(debug(0.1f), "0.1");
  EXPECT_EQ(debug(595.28f), "595.28");
  EXPECT_EQ(debug(-1.5), "-1.5");
  EXPECT_EQ(debug(std::vector<float>{1.0f, 2.5f}), "[1.0, 2.5]");
}

}  // namespace
}  // namespace corvelle
