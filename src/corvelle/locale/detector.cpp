/*
 * Scores every registered locale against the text of a statement and picks one. The visual lines
 * of all pages are joined into one string, and four signals are derived from it once: upper-cased
 * text, decoded code points, and counts of European- and US-style grouped numbers. Each locale is
 * scored from these shared signals in registration order. The best total is kept, with en_US
 * taking near-ties, and a best total under 3 points gives an en_US fallback with confidence 0.
 */
#include "corvelle/locale/detector.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/registry.hpp"

namespace corvelle::locale::detector {

namespace {

constexpr std::string_view kTarget = "corvelle::locale::detector";
constexpr std::string_view kFallbackCode = "en_US";

constexpr float kUniqueKeywordPoints = 3.0f;  // per keyword found
constexpr float kCommonKeywordPoints = 1.0f;  // per keyword found
constexpr float kCurrencyPoints = 2.0f;
// Only the first symbol in a locale's list is counted. Two or fewer occurrences earn nothing, so a
// lone stray sign does not tilt the choice.
constexpr std::size_t kMinCurrencyCount = 3;  // occurrences of the locale's own currency
constexpr float kNumberStylePoints = 2.5f;
// A single unique keyword (3 points) is just enough to pass.
constexpr float kMinTotal = 3.0f;  // below this no locale is trusted
// Confidence is total / 30, capped at 1: a total of 16.5 gives 0.55.
constexpr float kFullConfidenceTotal = 30.0f;
constexpr float kNearTie = 0.1f;  // points; en_US wins a tie this close

// "1.234,56" and "1,234.56".
constexpr const char16_t* kEuropeanNumber = u"\\d{1,3}(?:\\.\\d{3})+,\\d{2}";
// Both patterns need at least one group separator and exactly two decimals. So "1234.56" and
// "12.50" count for neither style, and "1.234,56" counts as European only.
constexpr const char16_t* kUsNumber = u"\\d{1,3}(?:,\\d{3})+\\.\\d{2}";

// The number of non-overlapping matches of `pattern` in `text`, left to right.
std::size_t count_matches(const char16_t* pattern, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU matches on UTF-16, so the text is passed as the UnicodeString built in detect.
  icu::RegexMatcher matcher(icu::UnicodeString(pattern), text, 0, status);
  if (U_FAILURE(status)) {
    // The patterns are constants, so a compile failure is a broken invariant, not bad input.
    fatal("number style pattern does not compile");
  }
  std::size_t count = 0;
  // On a matching error the loop stops, and the matches counted so far are returned.
  while (matcher.find(status) && U_SUCCESS(status)) {
    ++count;
  }
  return count;
}

// Each keyword counts at most once however often it appears, as a plain substring of the
// upper-cased text. For example, "账户" is also found inside "账户明细".
std::size_t count_keywords(const std::vector<std::string>& keywords, std::string_view upper_text) {
  return static_cast<std::size_t>(
      std::count_if(keywords.begin(), keywords.end(), [&](const std::string& keyword) {
        return upper_text.find(unicode::to_upper(keyword)) != std::string_view::npos;
      }));
}

// Computed once per detect call and read by the scoring of every locale.
struct Signals {
  std::string upper_text;
  std::u32string chars;
  std::size_t european_numbers = 0;
  std::size_t us_numbers = 0;
};

// Worked example for zh_CN: 日期, 金额, 余额 and 摘要 found gives 12 points, "¥" five times gives 2, and
// ten US numbers against none gives 2.5, for a total of 16.5.
LocaleScores score(const Locale& locale, const Signals& signals) {
  LocaleScores scores;
  scores.unique =
      kUniqueKeywordPoints * static_cast<float>(count_keywords(
                                 locale.detection_hints.unique_keywords, signals.upper_text));
  scores.common =
      kCommonKeywordPoints * static_cast<float>(count_keywords(
                                 locale.detection_hints.common_keywords, signals.upper_text));
  if (!locale.currency_symbols.empty()) {
    const auto count =
        std::count(signals.chars.begin(), signals.chars.end(), locale.currency_symbols.front());
    scores.currency = static_cast<std::size_t>(count) >= kMinCurrencyCount ? kCurrencyPoints : 0;
  }
  // A comma-decimal locale wins the style point only when European numbers strictly outnumber US
  // ones, and every other locale only in the reverse case. Equal counts, zero included, give the
  // point to no locale.
  const bool comma_decimal = locale.number_format.decimal_separator == U',';
  const bool style_wins = comma_decimal ? signals.european_numbers > signals.us_numbers
                                        : signals.us_numbers > signals.european_numbers;
  scores.number = style_wins ? kNumberStylePoints : 0;
  scores.total = scores.unique + scores.common + scores.currency + scores.number;
  return scores;
}

struct Candidate {
  std::string_view code;
  LocaleScores scores;
};

}  // namespace

LocaleDetection detect(std::span<const layout::PageLayout> pages) {
  std::string text;
  bool first_line = true;
  // A space goes between lines so that the end of one line and the start of the next do not join
  // into a keyword that neither holds.
  for (const layout::PageLayout& page : pages) {
    for (const layout::VisualLine& line : page.lines) {
      if (!first_line) {
        text += ' ';
      }
      first_line = false;
      text += line.text();
    }
  }
  const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text);
  const Signals signals{
      .upper_text = unicode::to_upper(text),
      .chars = unicode::decode(text),
      .european_numbers = count_matches(kEuropeanNumber, utf16),
      .us_numbers = count_matches(kUsNumber, utf16),
  };

  const auto& registry = registry::instance();
  std::optional<Candidate> held;
  for (const std::string_view code : registry.available_locales()) {
    const LocaleScores scores = score(*registry.find(code), signals);
    // The first locale held must score above zero, so a zero-scoring locale is never chosen.
    if (!held) {
      if (scores.total > 0) {
        held = Candidate{code, scores};
      }
    } else if (scores.total > held->scores.total ||
               (code == kFallbackCode && std::abs(scores.total - held->scores.total) < kNearTie)) {
      held = Candidate{code, scores};
    }
  }

  LocaleDetection detection;
  // The minimum is applied only after the loop, so a held total of, say, 2 still ends in the
  // fallback branch.
  if (held && held->scores.total >= kMinTotal) {
    detection = LocaleDetection{
        .locale_code = std::string(held->code),
        .confidence = std::min(held->scores.total / kFullConfidenceTotal, 1.0f),
        .fallback = false,
        .method = DetectionMethod::MultiSignal,
        .scores = held->scores,
    };
  } else {
    log::info(kTarget, "Locale detection: insufficient signals, falling back to en_US");
    detection = LocaleDetection{
        .locale_code = std::string(kFallbackCode),
        .confidence = 0,
        .fallback = true,
        .method = DetectionMethod::Fallback,
        .scores = std::nullopt,
    };
  }
  log::info(kTarget, "Locale detection: {} (confidence: {:.2f}, method: {}, fallback: {})",
            detection.locale_code, detection.confidence, to_string(detection.method),
            detection.fallback);
  if (const auto& s = detection.scores) {
    log::debug(kTarget,
               "  Scores - unique: {:.1f}, common: {:.1f}, currency: {:.1f}, number: {:.1f}, "
               "total: {:.1f}",
               s->unique, s->common, s->currency, s->number, s->total);
  }
  return detection;
}

}  // namespace corvelle::locale::detector
