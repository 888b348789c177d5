/*
 * Removes words that recognition produced from table rules and stray marks rather than text, and
 * logs how many it dropped.
 */
#include "corvelle/ocr/engine.hpp"

#include <algorithm>
#include <string_view>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::ocr {

namespace {

constexpr std::string_view kTarget = "corvelle::ocr::engine";
constexpr float kMinSingleCharConfidence = 50.0f;  // percent

// Characters that carry meaning in amounts and dates even when read alone with low confidence.
constexpr std::u32string_view kSignificantSingles = U"0123456789$,-./\u00A3\u00A5\u20AC\u20B9";

bool is_noise(const OcrWord& word) {
  // Length and character are checked in code points, so a lone euro or pound sign counts as one
  // character.
  const std::u32string text = unicode::decode(unicode::trim(word.text));
  if (text.empty()) {
    return false;
  }
  const bool rule_chars_only = std::all_of(
      text.begin(), text.end(), [](char32_t c) { return c == U' ' || c == U'|' || c == U'.'; });
  // A word made only of spaces, pipes and dots is dropped once it holds a pipe: "|" and ". | ."
  // go, while "..." stays.
  if (rule_chars_only && text.find(U'|') != std::u32string::npos) {
    return true;
  }
  // The bound is strict: "x" at 40 percent is dropped, "7" or "$" at 40 percent stays, and "x" at
  // 50 percent stays.
  if (word.confidence < kMinSingleCharConfidence && text.size() == 1) {
    return kSignificantSingles.find(text.front()) == std::u32string_view::npos;
  }
  return false;
}

}  // namespace

void OcrResult::filter_noise() {
  const auto before = words.size();
  std::erase_if(words, is_noise);
  const auto removed = before - words.size();
  if (removed > 0) {
    log::debug(kTarget, "Filtered {} noise words from OCR result", removed);
  }
}

}  // namespace corvelle::ocr
