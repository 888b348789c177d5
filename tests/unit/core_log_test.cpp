/*
 * Checks the logging module's text output, level filtering and capture. format_line builds one
 * finished line from a level, a target, a message and a time, with or without terminal colour.
 * Filter::parse turns a comma list of a default level and target=level items into a filter in
 * which the most specific matching target decides. Capture gathers the records emitted while it
 * exists, so tests can assert on formatted messages.
 */
#include <gtest/gtest.h>

#include "corvelle/core/log.hpp"

namespace corvelle::log {
namespace {

using std::chrono::system_clock;

system_clock::time_point example_time() {
  // A fixed instant keeps the timestamp in the expected strings stable from run to run.
  return system_clock::from_time_t(1740816930);  // 2025-03-01T08:15:30Z
}

TEST(LogLine, FormatsTimeLevelTargetAndIndentsContinuationLines) {
  // Level names are padded to five characters, so "INFO " and "WARN " put the target in the same
  // column as after "ERROR". Text after a newline in the message gets four spaces of indent, and
  // the whole line ends with a newline.
  EXPECT_EQ(
      format_line(Level::Info, "corvelle", "Output written to: out.json", example_time(), false),
      "[2025-03-01T08:15:30Z INFO  corvelle] Output written to: out.json\n");
  EXPECT_EQ(format_line(Level::Error, "corvelle::parser::table", "x", example_time(), false),
            "[2025-03-01T08:15:30Z ERROR corvelle::parser::table] x\n");
  EXPECT_EQ(format_line(Level::Warn, "corvelle", "first\nsecond", example_time(), false),
            "[2025-03-01T08:15:30Z WARN  corvelle] first\n    second\n");
}

TEST(LogLine, ColoursTheLevelAndDimsTheBrackets) {
  // With colour on, the level is wrapped in a colour escape and a reset, with its padding space
  // inside the span. Each bracket is wrapped in a dim escape and a reset.
  EXPECT_EQ(format_line(Level::Warn, "corvelle", "m", example_time(), true),
            "\x1b[2m[\x1b[0m2025-03-01T08:15:30Z \x1b[33mWARN \x1b[0m corvelle\x1b[2m]\x1b[0m m\n");
}

TEST(LogFilter, MostSpecificTargetWins) {
  // The default is warn, corvelle::parser and its children are at trace, and
  // corvelle::parser::table is switched off entirely.
  const Filter filter = Filter::parse("warn,corvelle::parser=trace,corvelle::parser::table=off");
  const struct {
    Level level;
    const char* target;
    bool enabled;
  } cases[] = {
      {Level::Warn, "corvelle", true},
      {Level::Info, "corvelle", false},
      {Level::Trace, "corvelle::parser::generic", true},
      {Level::Trace, "corvelle::parser", true},
      {Level::Error, "corvelle::parser::table", false},
      {Level::Trace, "corvelle::parsers::amex", false},  // not a child of corvelle::parser
      {Level::Warn, "corvelle::parsers::amex", true},
  };
  // Targets match by whole path segments: corvelle::parsers is not under corvelle::parser, so it
  // falls back to the default warn.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled);
  }
}

TEST(LogFilter, ParsesLevelsTargetsAndSkipsBadItems) {
  std::vector<std::string> rejected;
  // Level names ignore case and surrounding spaces are trimmed. A bare target enables every level
  // for itself and its children. Items with an unknown level or an empty target are skipped and
  // returned verbatim in rejected, while the valid items still apply.
  const Filter filter = Filter::parse("DEBUG, corvelle::ocr ,x=loud,=info", &rejected);
  EXPECT_TRUE(filter.enabled(Level::Debug, "corvelle"));
  EXPECT_FALSE(filter.enabled(Level::Trace, "corvelle"));
  EXPECT_TRUE(filter.enabled(Level::Trace, "corvelle::ocr::engine"));
  EXPECT_EQ(rejected, (std::vector<std::string>{"x=loud", "=info"}));

  // An empty spec leaves only error enabled.
  const Filter empty = Filter::parse("");
  EXPECT_TRUE(empty.enabled(Level::Error, "corvelle"));
  EXPECT_FALSE(empty.enabled(Level::Warn, "corvelle"));
}

TEST(LogCapture, SeesEveryRecordAndFormatsItsMessage) {
  Capture capture;
  // The message is a format string with {} placeholders, so {:.2f} renders 1.234 as 1.23.
  trace("corvelle::parser::table", "Line {} accepted: {:.2f}", 3, 1.234);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.messages(Level::Trace, "corvelle::parser::table"),
            (std::vector<std::string>{"Line 3 accepted: 1.23"}));
}

}  // namespace
}  // namespace corvelle::log
