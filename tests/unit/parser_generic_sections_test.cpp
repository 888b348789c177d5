/*
 * Tests how account sections are found in a single visual line: through the account patterns of a
 * `ParserConfig`, and through `detect_account_section`, which adds optional bank hooks and a check
 * on line length. Each test builds a config from the en_US locale with only its account patterns
 * replaced, and turns text into a line with one chunk per word. Outcomes are compared as
 * `AccountSectionInfo` values (number, type). A `log::Capture` records the trace and debug
 * messages that each path writes under its own target.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/generic_sections.hpp"
#include "parser_test_pages.hpp"

namespace corvelle::parser::generic {
namespace {

using hooks::AccountSectionInfo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::line_at;
using testing::ScriptedHooks;

// Log targets that captured messages are filtered by: section detection writes under the first,
// pattern matching inside the config under the second.
constexpr std::string_view kTarget = "corvelle::parser::generic";
constexpr std::string_view kConfigTarget = "corvelle::parser::config";

// Both keywords are needed, as "Checking only" shows. The cases treat the pair as the accepted
// digit count of a number: 8 and 9 digit tokens are taken, while a 3 digit and a 13 digit token
// yield no number.
const AccountPattern kChecking{{"CHECKING", "ACCOUNT"}, "checking", std::pair{4u, 12u}};

// Only the patterns are replaced, so every other setting keeps its en_US locale default.
ParserConfig with_patterns(std::vector<AccountPattern> patterns) {
  ParserConfig config = ParserConfig::from_locale(locale::registry::get_locale("en_US"));
  config.account_patterns = std::move(patterns);
  return config;
}

// Gives each whitespace-separated word its own 40 point cell, 50 points apart from x=10, on a line
// at y=100. The chunk count therefore equals the word count, which the long-line test checks
// against 7.
layout::VisualLine words_line(const std::string& text) {
  std::vector<testing::Cell> cells;
  float x = 10.0f;
  for (const auto word : unicode::split_whitespace(text)) {
    cells.push_back({std::string(word), x, x + 40.0f});
    x += 50.0f;
  }
  return line_at(100, cells);
}

TEST(MatchAccountPattern, KeywordsIgnoreCaseAndWhitespace) {
  // SAVINGS comes first in the list, so in "Savings and Checking Account 1234" it wins over the
  // checking pattern. It has no digit range, so it yields no number.
  const ParserConfig config = with_patterns({{{"SAVINGS"}, "savings", std::nullopt}, kChecking});
  struct Case {
    const char* text;
    std::optional<AccountSectionInfo> expected;
  };
  // "CHECK ING" still matches CHECKING, because spaces inside keywords are ignored. "12-3456"
  // yields no number; it is the only case whose digits are split by a hyphen. In "123 99887766"
  // the short first token is passed over and the 8 digit token is taken.
  const std::vector<Case> cases = {
      {"Checking Account 000123456", AccountSectionInfo{"000123456", "checking"}},
      {"CHECK ING ACCT ACCOUNT", AccountSectionInfo{std::nullopt, "checking"}},
      {"Checking Account 12-3456", AccountSectionInfo{std::nullopt, "checking"}},
      {"Checking Account 123 0001234567890", AccountSectionInfo{std::nullopt, "checking"}},
      {"Checking Account 123 99887766", AccountSectionInfo{"99887766", "checking"}},
      {"Savings and Checking Account 1234", AccountSectionInfo{std::nullopt, "savings"}},
      {"Checking only", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(config.match_account_pattern(c.text), c.expected);
  }
}

// The second call matches no pattern and must add no message. The number is written in the
// Some("...") form.
TEST(MatchAccountPattern, LogsTheMatchOnly) {
  const ParserConfig config = with_patterns({kChecking});
  log::Capture capture;
  config.match_account_pattern("Checking Account 000123456");
  config.match_account_pattern("Savings 000123456");
  EXPECT_THAT(capture.messages(log::Level::Trace, kConfigTarget),
              ElementsAre("Account pattern matched: 'Checking Account 000123456' -> "
                          "type=checking, number=Some(\"000123456\")"));
}

// A pattern with no keywords matches a line with no keywords at all, and gives its type with no
// number.
TEST(MatchAccountPattern, EmptyKeywordListMatchesAnyLine) {
  const ParserConfig config = with_patterns({{{}, "any", std::nullopt}});
  EXPECT_EQ(config.match_account_pattern("Whatever"), (AccountSectionInfo{std::nullopt, "any"}));
}

// With no patterns and no hooks, nothing is found. No record is written at any level, not even the
// candidate trace that the other paths log.
TEST(DetectAccountSection, BuiltInConfigurationFindsNothing) {
  const ParserConfig config = with_patterns({});
  log::Capture capture;
  EXPECT_FALSE(detect_account_section(words_line("Checking Account 000123456"), nullptr, config));
  EXPECT_THAT(capture.records(), IsEmpty());
}

// The pattern gives a type but no number, so the hook's number fills it in. Without hooks, the
// same line keeps no number. Each call first logs one candidate trace with its word count and
// whether it has digits.
TEST(DetectAccountSection, ConfigurationPathTakesTheHookNumberWhenItHasNone) {
  const ParserConfig config = with_patterns({{{"SAVINGS"}, "savings", std::nullopt}});
  ScriptedHooks hooks;
  hooks.number = "4455";
  log::Capture capture;
  EXPECT_EQ(detect_account_section(words_line("Savings 12"), &hooks, config),
            (AccountSectionInfo{"4455", "savings"}));
  EXPECT_EQ(detect_account_section(words_line("Savings 12"), nullptr, config),
            (AccountSectionInfo{std::nullopt, "savings"}));
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Account candidate: 'Savings 12' (words: 2, has_digits: true)",
                          "Account candidate: 'Savings 12' (words: 2, has_digits: true)"));
  EXPECT_THAT(
      capture.messages(log::Level::Debug, kTarget),
      ElementsAre("Detected account section via config: type=savings, number=Some(\"4455\")",
                  "Detected account section via config: type=savings, number=None"));
}

// Seven words is too many for the patterns: the line starts with a matching "Checking Account
// 000123456" and still yields nothing without hooks.
TEST(DetectAccountSection, LongLinesSkipThePatternsButNotTheHook) {
  const ParserConfig config = with_patterns({kChecking});
  const auto long_line = words_line("Checking Account 000123456 opened on 1 May");
  ASSERT_EQ(long_line.chunks.size(), 7u);
  EXPECT_FALSE(detect_account_section(long_line, nullptr, config));

  // The hook's section is used even on the long line. When that section has no number, the hook's
  // number is added. When it has its own number ("1111"), that number is kept over the hook's
  // "0099".
  ScriptedHooks hooks;
  hooks.section = AccountSectionInfo{std::nullopt, "credit"};
  hooks.number = "0099";
  log::Capture capture;
  EXPECT_EQ(detect_account_section(long_line, &hooks, config),
            (AccountSectionInfo{"0099", "credit"}));
  hooks.section = AccountSectionInfo{"1111", "credit"};
  EXPECT_EQ(detect_account_section(long_line, &hooks, config),
            (AccountSectionInfo{"1111", "credit"}));
  EXPECT_THAT(capture.messages(log::Level::Debug, kTarget),
              ElementsAre("Detected account section via hook: type=credit, number=Some(\"0099\")",
                          "Detected account section via hook: type=credit, number=Some(\"1111\")"));
}

// A pattern match is returned even though the hook also offers a section. "Loan" matches no
// pattern, so the hook's section is returned as it stands.
TEST(DetectAccountSection, PatternWinsOverTheHook) {
  const ParserConfig config = with_patterns({kChecking});
  ScriptedHooks hooks;
  hooks.section = AccountSectionInfo{"1", "hooked"};
  EXPECT_EQ(detect_account_section(words_line("Checking Account 000123456"), &hooks, config),
            (AccountSectionInfo{"000123456", "checking"}));
  EXPECT_EQ(detect_account_section(words_line("Loan"), &hooks, config),
            (AccountSectionInfo{"1", "hooked"}));
}

}  // namespace
}  // namespace corvelle::parser::generic
