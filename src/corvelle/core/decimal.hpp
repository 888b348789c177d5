#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvelle {

// An exact decimal number: a 128-bit magnitude, a sign and a scale (the number of digits after
// the point). It keeps the scale of the text it was read from, and a negative zero keeps its sign.
class Decimal {
 public:
  Decimal() = default;

  // Reads plain notation: an optional sign, digits, at most one point ("12.50", "-0.5", "7").
  // Throws Error("Invalid decimal: ...") for anything else, an empty number included.
  static Decimal parse(std::string_view text);

  Decimal operator-() const;
  // The value without its sign; a negative zero becomes a plain zero. Scale unchanged.
  Decimal abs() const;

  bool is_zero() const { return magnitude_ == 0; }
  // True below zero; a negative zero is not below zero.
  bool is_negative() const { return negative_ && magnitude_ != 0; }
  std::uint32_t scale() const { return scale_; }

  // Plain notation with exactly `scale` fraction digits; "-0.00" for a negative zero of scale 2.
  std::string to_string() const;

  // Compares values: 1.5 == 1.50 and -0 == 0.
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  __extension__ using Magnitude = unsigned __int128;

  Magnitude magnitude_ = 0;
  std::uint32_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace corvelle
