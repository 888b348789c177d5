/*
 * Implements the exact decimal: parse accumulates every digit into one 128-bit magnitude and
 * counts the digits after the point as the scale. The sign is stored apart from the magnitude.
 * Comparison handles sign first, then brings both magnitudes to the larger scale and reports
 * overflow as the larger side. to_string rebuilds the digits and inserts the point `scale` places
 * from the right.
 */
#include "corvelle/core/decimal.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "corvelle/core/error.hpp"

namespace corvelle {

namespace {

__extension__ using Magnitude = unsigned __int128;

constexpr Magnitude kMax = std::numeric_limits<Magnitude>::max();

// magnitude * 10^times, or nothing when that does not fit.
std::optional<Magnitude> scale_up(Magnitude magnitude, std::uint32_t times) {
  // Stops early at zero, which can never overflow, so a zero with a huge scale difference costs
  // nothing.
  for (std::uint32_t i = 0; i < times && magnitude != 0; ++i) {
    if (magnitude > kMax / 10) {
      return std::nullopt;
    }
    magnitude *= 10;
  }
  return magnitude;
}

std::strong_ordering compare_magnitudes(Magnitude a, std::uint32_t a_scale, Magnitude b,
                                        std::uint32_t b_scale) {
  // Only the side with the smaller scale is scaled up; if that overflows it is the larger one,
  // since the other side fits in 128 bits unscaled.
  if (a_scale < b_scale) {
    const auto scaled = scale_up(a, b_scale - a_scale);
    // Example: 1.5 (15, scale 1) against 1.50 (150, scale 2) scales 15 to 150 and compares equal.
    return scaled ? *scaled <=> b : std::strong_ordering::greater;
  }
  const auto scaled = scale_up(b, a_scale - b_scale);
  return scaled ? a <=> *scaled : std::strong_ordering::less;
}

}  // namespace

Decimal Decimal::parse(std::string_view text) {
  Decimal result;
  std::size_t pos = 0;
  // At most one leading sign. A lone "-" has no digits and fails as empty.
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    result.negative_ = text[pos] == '-';
    ++pos;
  }
  bool any_digit = false;
  bool point = false;
  // Digits on both sides of the point go into one magnitude and only the scale records the point:
  // "12.50" becomes 1250 with scale 2. ".5" and "5." are both accepted.
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '.') {
      if (point) {
        throw Error("Invalid decimal: two decimal points");
      }
      point = true;
    } else if (c >= '0' && c <= '9') {
      const auto digit = static_cast<Magnitude>(c - '0');
      // The value magnitude * 10 + digit fits exactly when magnitude ≤ (max - digit) / 10, so the
      // check comes before the multiply.
      if (result.magnitude_ > (kMax - digit) / 10) {
        throw Error("Invalid decimal: overflow");
      }
      result.magnitude_ = result.magnitude_ * 10 + digit;
      any_digit = true;
      if (point) {
        ++result.scale_;
      }
    } else {
      throw Error("Invalid decimal: unknown character");
    }
  }
  if (!any_digit) {
    throw Error("Invalid decimal: empty");
  }
  return result;
}

Decimal Decimal::operator-() const {
  Decimal negated = *this;
  negated.negative_ = !negative_;
  return negated;
}

Decimal Decimal::abs() const {
  Decimal magnitude = *this;
  magnitude.negative_ = false;
  return magnitude;
}

// Digits are produced lowest first and zero-padded to at least scale + 1. Example: magnitude 5,
// scale 2 gives "5", padded to "500", reversed to "005", then "0.05". Zero with scale 0 gives "0".
std::string Decimal::to_string() const {
  std::string digits;
  for (Magnitude m = magnitude_; m != 0; m /= 10) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
  }
  if (digits.size() <= scale_) {
    digits.resize(scale_ + 1, '0');
  }
  std::reverse(digits.begin(), digits.end());
  if (scale_ > 0) {
    digits.insert(digits.size() - scale_, 1, '.');
  }
  // Uses the raw sign flag, so a negative zero prints its "-".
  return negative_ ? "-" + digits : digits;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const bool a_below = a.is_negative();
  const bool b_below = b.is_negative();
  // is_negative ignores the sign of a zero, so -0 and 0 fall through to the magnitude comparison
  // and compare equal.
  if (a_below != b_below) {
    return a_below ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const auto order = compare_magnitudes(a.magnitude_, a.scale_, b.magnitude_, b.scale_);
  // For two negatives the larger magnitude is the smaller value, so the order is reversed by
  // comparing it against 0.
  return a_below ? 0 <=> order : order;
}

}  // namespace corvelle
