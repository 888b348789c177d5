/*
 * Case mapping goes through ICU's UnicodeString in the root locale, and the character properties
 * come from ICU's property lookups. Decoding is done by next_char, a hand-written UTF-8 decoder
 * that count_chars, decode, is_valid_utf8, trim and split_whitespace all use to step through text
 * one character at a time. A malformed byte never stops a scan: it reads as U+FFFD and consumes
 * exactly one byte, so these routines agree on where characters begin.
 */
#include "corvelle/core/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "corvelle/core/int_cast.hpp"

namespace corvelle::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), int_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

UChar32 as_icu(char32_t c) {
  return static_cast<UChar32>(c);
}

}  // namespace

std::string to_upper(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  return from_icu(s.toUpper(icu::Locale::getRoot()));
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  return from_icu(s.toLower(icu::Locale::getRoot()));
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(as_icu(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(as_icu(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) {
  const auto category = u_charType(as_icu(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// A sequence is accepted only when its lead byte is in range, every continuation byte has the form
// 10xxxxxx, and the value is not overlong, not a surrogate and not above U+10FFFF. Each failure
// consumes exactly one byte, so pos always moves forward. Callers keep pos below text.size().
char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07u, min = 0x10000;
  } else {
    // Stray continuation bytes 0x80 to 0xBF land here, and so do the leads 0xC0, 0xC1 and 0xF5 to
    // 0xFF, which could only begin overlong or out-of-range forms.
    ++pos;
    return kReplacement;
  }
  // A sequence cut off by the end of the text also costs one byte, so the bytes after the lead are
  // read again as characters of their own.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0u) != 0x80u) {
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits. For C3 A9, c starts at 0x03 and becomes (0x03 << 6) |
    // 0x29 = 0xE9.
    c = (c << 6) | (next & 0x3Fu);
  }
  // E0 80 80 decodes to 0, below the minimum 0x800, so it is overlong. ED A0 80 gives the
  // surrogate 0xD800, and F4 90 80 80 gives 0x110000.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return c;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    next_char(text, pos);
  }
  return count;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count bounds the output length.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    out.push_back(next_char(text, pos));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  // Uses the shortest form for c's range: U+00E9 gives C3 A9, and U+20AC gives E2 82 AC.
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    // A genuine U+FFFD takes three bytes; a replacement for a bad byte takes one.
    if (c == kReplacement && pos - start == 1) {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_char(text, next))) {
      break;
    }
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Walks back over continuation bytes to the lead byte of the last character. If decoding from
    // there does not end exactly at end, as with a stray continuation byte, trimming stops at that
    // point.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) {
      --start;
    }
    std::size_t pos = start;
    const char32_t c = next_char(text, pos);
    if (pos != end || !is_white_space(c)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means the scan is between words. The returned views point into text and are valid only as
  // long as it is.
  std::size_t word_start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const bool space = is_white_space(next_char(text, pos));
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) {
    words.push_back(text.substr(word_start));
  }
  return words;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  // The words are views of the original bytes, so malformed bytes are kept as they are and not
  // turned into U+FFFD.
  for (const std::string_view word : split_whitespace(text)) {
    out += word;
  }
  return out;
}

}  // namespace corvelle::unicode
