/*
 * Checks Decimal through its public members: parse keeps the number of digits written after the
 * point as the scale and throws Error with a fixed message on bad input, to_string prints those
 * digits back, and comparisons look at the value, not the scale.
 */
#include <gtest/gtest.h>

#include "corvelle/core/decimal.hpp"
#include "corvelle/core/error.hpp"

namespace corvelle {
namespace {

// Leading zeros and a plus sign are dropped, a missing integer part prints as 0, a trailing point
// gives scale 0, and the last case has 38 digits, more than 64 bits can hold.
TEST(Decimal, PrintsWhatItParsedKeepingScaleAndSign) {
  const struct {
    const char* text;
    const char* printed;
    std::uint32_t scale;
  } cases[] = {
      {"12.50", "12.50", 2},
      {"12.5", "12.5", 1},
      {"7", "7", 0},
      {"0.5", "0.5", 1},
      {".5", "0.5", 1},
      {"5.", "5", 0},
      {"-0.00", "-0.00", 2},
      {"-45.00", "-45.00", 2},
      {"+3.10", "3.10", 2},
      {"0001234.56", "1234.56", 2},
      {"0.001", "0.001", 3},
      {"123456789012345678901234567890.12345678", "123456789012345678901234567890.12345678", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Decimal value = Decimal::parse(c.text);
    EXPECT_EQ(value.to_string(), c.printed);
    EXPECT_EQ(value.scale(), c.scale);
  }
}

// A lone sign or point counts as empty, and 39 nines are above 2^128, about 3.4e38, so they are
// reported as overflow.
TEST(Decimal, RejectsWhatIsNotPlainNotation) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Invalid decimal: empty"},
      {"-", "Invalid decimal: empty"},
      {".", "Invalid decimal: empty"},
      {"1.2.3", "Invalid decimal: two decimal points"},
      {"1-2", "Invalid decimal: unknown character"},
      {"1e5", "Invalid decimal: unknown character"},
      {"--1", "Invalid decimal: unknown character"},
      {"1 000", "Invalid decimal: unknown character"},
      {"999999999999999999999999999999999999999", "Invalid decimal: overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Decimal::parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// Negative zero keeps its sign when printed, yet it is not below zero and equals 0; abs drops the
// sign and negation brings it back.
TEST(Decimal, NegationKeepsScaleAndMarksNegativeZeroWithoutMakingItBelowZero) {
  const Decimal zero = -Decimal::parse("0.00");
  EXPECT_EQ(zero.to_string(), "-0.00");
  EXPECT_FALSE(zero.is_negative());
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero, Decimal::parse("0"));

  EXPECT_EQ(zero.abs().to_string(), "0.00");
  EXPECT_EQ((-zero.abs()).to_string(), "-0.00");

  const Decimal amount = -Decimal::parse("45.10");
  EXPECT_EQ(amount.to_string(), "-45.10");
  EXPECT_TRUE(amount.is_negative());
  EXPECT_EQ((-amount).to_string(), "45.10");
  EXPECT_EQ(amount.abs().to_string(), "45.10");
}

TEST(Decimal, ComparesValuesAcrossScales) {
  const auto d = [](const char* text) { return Decimal::parse(text); };
  EXPECT_EQ(d("1.5"), d("1.50"));
  EXPECT_LT(d("-2"), d("-1.99"));
  EXPECT_LT(d("-0.01"), d("-0.00"));
  EXPECT_GT(d("10"), d("9.999"));
  // The two values differ only in the last of 38 decimal places, so they compare as unequal only
  // when every one of those digits is kept.
  EXPECT_LT(d("0.1"), d("0.10000000000000000000000000000000000001"));
  // Scaling the smaller-scale side would overflow 128 bits; it is still compared correctly.
  EXPECT_GT(d("99999999999999999999999999999999999999"),
            d("1.00000000000000000000000000000000000000"));
  EXPECT_LT(d("-99999999999999999999999999999999999999"),
            d("0.000000000000000000000000000000000000001"));
}

}  // namespace
}  // namespace corvelle
