/*
 * Picks the registered bank hook set whose fingerprint best fits a statement. detect builds two
 * things once: the upper-cased text of all pages, joined by newlines, and the upper-cased words of
 * each page's first lines. It scores every fingerprint against both. A set wins only with a score
 * of 0.5 or more that is strictly above every earlier set's score.
 */
#include "corvelle/parser/detector.hpp"

#include <algorithm>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::parser::detector {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::detector";

// Only the first 20 lines of each page, or fewer on a shorter page, supply header words, so a
// keyword lower on a page never counts as a hit.
constexpr std::size_t kHeaderLinesPerPage = 20;
constexpr float kNoPatternsScore = 0.25f;
constexpr float kPatternsScore = 0.5f;
constexpr float kNoKeywordsScore = 0.25f;
constexpr float kKeywordsWeight = 0.5f;  // times the share of keywords hit
constexpr float kCandidateScore = 0.5f;

std::string document_text(std::span<const layout::PageLayout> pages) {
  std::string text;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      text += '\n';
    }
    text += pages[i].full_text();
  }
  // Upper-casing the joined text once lets each required pattern be upper-cased and found by a
  // plain substring search.
  return unicode::to_upper(text);
}

std::vector<std::string> header_words(std::span<const layout::PageLayout> pages) {
  std::vector<std::string> words;
  for (const auto& page : pages) {
    const std::size_t count = std::min(page.lines.size(), kHeaderLinesPerPage);
    for (std::size_t i = 0; i < count; ++i) {
      // Keywords are later compared with these words whole, so a keyword hits only an equal word
      // and never part of one.
      for (auto& word : page.lines[i].words_uppercase()) {
        words.push_back(std::move(word));
      }
    }
  }
  return words;
}

// A score from 0 to 1 against the upper-cased document text and first-line words.
float score(const BankFingerprint& fingerprint, std::string_view text,
            const std::vector<std::string>& words) {
  // The base is 0.25 when the fingerprint has no required patterns and 0.5 when it has some and
  // all are found. One missing pattern scores 0 outright, whatever the keywords.
  float result = kNoPatternsScore;
  if (!fingerprint.required_patterns.empty()) {
    for (const auto& pattern : fingerprint.required_patterns) {
      if (text.find(unicode::to_upper(pattern)) == std::string_view::npos) {
        return 0.0f;
      }
    }
    result = kPatternsScore;
  }
  if (fingerprint.header_keywords.empty()) {
    // With no keywords the score is 0.5 without patterns and 0.75 with them, so a fingerprint
    // holding neither is already a candidate.
    return result + kNoKeywordsScore;
  }
  std::size_t hits = 0;
  for (const auto& keyword : fingerprint.header_keywords) {
    const std::string upper = unicode::to_upper(keyword);
    if (std::find(words.begin(), words.end(), upper) != words.end()) {
      ++hits;
    }
  }
  // With 4 keywords, 2 of them found and min_keyword_matches 2, a set without patterns scores 0.25
  // + 0.5 × 2/4 = 0.5 and is a candidate. Below the minimum the keywords add nothing.
  if (hits >= fingerprint.min_keyword_matches) {
    result += kKeywordsWeight *
              (static_cast<float>(hits) / static_cast<float>(fingerprint.header_keywords.size()));
  }
  return result;
}

}  // namespace

std::optional<std::string> detect(
    const std::vector<std::pair<std::string, BankFingerprint>>& fingerprints,
    std::span<const layout::PageLayout> pages) {
  if (pages.empty() || fingerprints.empty()) {
    return std::nullopt;
  }
  const std::string text = document_text(pages);
  const std::vector<std::string> words = header_words(pages);

  const std::pair<std::string, BankFingerprint>* best = nullptr;
  float best_score = 0.0f;
  for (const auto& entry : fingerprints) {
    const float entry_score = score(entry.second, text, words);
    log::debug(kTarget, "Bank detection score for {}: {:.2f}", entry.first, entry_score);
    // The comparison is strict, so an equal later score never displaces an earlier set. Scores
    // under 0.5 are never chosen even when they are the highest.
    if (entry_score >= kCandidateScore && (best == nullptr || entry_score > best_score)) {
      best = &entry;
      best_score = entry_score;
    }
  }
  if (best == nullptr) {
    log::info(kTarget, "Could not detect bank, using generic parser");
    return std::nullopt;
  }
  log::info(kTarget, "Detected bank: {} (confidence: {:.2f})", best->first, best_score);
  return best->first;
}

}  // namespace corvelle::parser::detector
