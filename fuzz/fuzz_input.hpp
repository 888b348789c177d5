#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/types.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parsers/amex.hpp"

// The byte decoding shared by the fuzz targets. Inputs are read front to back, one field after
// another, so that seeds can be written by hand; reads past the end give zeros.
namespace corvelle::fuzz {

// Stops the run with a message when an invariant of the code under test does not hold.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return position_ >= data_.size(); }

  std::uint8_t byte() { return empty() ? 0 : static_cast<std::uint8_t>(data_[position_++]); }

  // The next `count` bytes, fewer at the end of the input.
  std::string_view bytes(std::size_t count) {
    const std::string_view out = data_.substr(std::min(position_, data_.size()), count);
    position_ += out.size();
    return out;
  }

  // Whatever is left.
  std::string_view rest() { return bytes(data_.size()); }

  // A coordinate in points: byte * `scale`, or for the top eight byte values one of the floats
  // that real page readers can hand over by mistake.
  float coordinate(float scale) {
    constexpr std::uint8_t kFirstSpecial = 0xF8;
    const std::uint8_t b = byte();
    if (b < kFirstSpecial) {
      return static_cast<float>(b) * scale;
    }
    constexpr float kHuge = 1e30f;
    constexpr float kSpecial[] = {
        std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        -0.0f,
        kHuge,
        -kHuge,
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(),
    };
    return kSpecial[b - kFirstSpecial];
  }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

// Words that steer the parser into its table code: fixed dates, amounts and statement phrases,
// and every keyword and month name of the built-in locales and bank fingerprints.
inline const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out{
        "01/15/2024",
        "1/5/24",
        "15.01.2024",
        "15/01/2024",
        "2024-01-15",
        "2024年1月15日",
        "Jan 15",
        "15 Jan",
        "15 Jan 2024",
        "Jan 15, 2024",
        "12/31",
        "31.12.",
        "02/29/2023",
        "1,234.56",
        "-45.00",
        "(12.00)",
        "1.234,56",
        "-1.234,56",
        "12,50 €",
        "$3.00",
        "-$3.00",
        "0.00",
        "45.00-",
        "CR",
        "DR",
        "1 234,56",
        "¥1,000.00",
        "Page 1 of 2",
        "through",
        "Statement Period",
        "to",
        "Account Number",
        "1234-5678-9012",
        "Total",
        "Continued",
        "Opening balance",
        "Closing balance",
        "Balance forward",
        "Payment Thank You",
        "AMAZON MKTPLACE",
        "Transfer",
    };
    const auto add = [&out](const std::vector<std::string>& list) {
      out.insert(out.end(), list.begin(), list.end());
    };
    const auto& registry = locale::registry::instance();
    for (const std::string_view code : registry.available_locales()) {
      const locale::Locale& l = *registry.find(code);
      const auto& columns = l.keywords.columns;
      for (const auto* list : {&columns.date,
                               &columns.transaction_date,
                               &columns.post_date,
                               &columns.value_date,
                               &columns.description,
                               &columns.amount,
                               &columns.debit,
                               &columns.credit,
                               &columns.balance,
                               &columns.check_number,
                               &columns.reference,
                               &columns.transaction_type,
                               &l.keywords.section_markers.section_start,
                               &l.keywords.section_markers.section_end,
                               &l.keywords.account_types.checking,
                               &l.keywords.account_types.savings,
                               &l.keywords.account_types.credit_card,
                               &l.keywords.period_separators,
                               &l.keywords.table_end_keywords,
                               &l.keywords.noise_filters.summary_lines,
                               &l.detection_hints.unique_keywords}) {
        add(*list);
      }
      for (const auto& [month, names] : l.date_formats.month_names) {
        add(names);
      }
    }
    const auto fingerprint = parsers::amex::AmexHooks().fingerprint();
    add(fingerprint.required_patterns);
    add(fingerprint.header_keywords);
    return out;
  }();
  return words;
}

// A text: a length byte below 0x80 and that many raw bytes, or a byte with the high bit set and
// one more byte giving an index into the vocabulary.
inline std::string text(ByteReader& in) {
  constexpr std::uint8_t kVocabularyFlag = 0x80;
  const std::uint8_t head = in.byte();
  if ((head & kVocabularyFlag) == 0) {
    return std::string(in.bytes(head));
  }
  const std::size_t index = (static_cast<std::size_t>(head & ~kVocabularyFlag) << 8U) | in.byte();
  const auto& words = vocabulary();
  return words[index % words.size()];
}

// A chunk text as page readers produce it: valid UTF-8, trimmed, not empty; nothing otherwise.
inline std::string chunk_text(ByteReader& in) {
  const std::string raw = text(in);
  if (!unicode::is_valid_utf8(raw)) {
    return {};
  }
  return std::string(unicode::trim(raw));
}

}  // namespace corvelle::fuzz
