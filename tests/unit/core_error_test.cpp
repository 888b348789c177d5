/*
 * Checks Error and its report: format_error_report prints the message and then a Caused by block
 * laid out by the number of causes, context makes the old error the first cause of a new one, and
 * fatal ends the process.
 */
#include <gtest/gtest.h>

#include "corvelle/core/error.hpp"

namespace corvelle {
namespace {

struct ReportCase {
  const char* name;
  Error error;
  const char* expected;
};

TEST(ErrorReport, LaysOutCausesByCount) {
  // A single cause is indented four spaces without a number; several causes are numbered from 0,
  // and further lines of a cause start under its text, seven spaces in after a one-digit number.
  const ReportCase cases[] = {
      {"no cause", Error("Unsupported format: CSV. Use 'json' or 'csv'"),
       "Error: Unsupported format: CSV. Use 'json' or 'csv'\n"},
      {"one cause", Error("Failed to load PDF: a.pdf", {"file is not a PDF"}),
       "Error: Failed to load PDF: a.pdf\n\nCaused by:\n    file is not a PDF\n"},
      {"three causes", Error("outer", {"middle", "inner", "root"}),
       "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n    2: root\n"},
      {"multi-line single cause", Error("outer", {"first\nsecond"}),
       "Error: outer\n\nCaused by:\n    first\n    second\n"},
      {"multi-line numbered cause", Error("outer", {"a\nb", "c"}),
       "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_error_report(c.error), c.expected);
  }
}

TEST(ErrorReport, NumbersTwelveCausesRightAligned) {
  std::vector<std::string> causes(12, "x");
  const std::string report = format_error_report(Error("outer", causes));
  // Numbers align right to the widest index, so 9 gets one more leading space than 10 and 11.
  EXPECT_NE(report.find("\n    9: x\n   10: x\n   11: x\n"), std::string::npos) << report;
}

TEST(Error, ContextPutsTheOldErrorFirstAmongTheCauses) {
  const Error inner("file is not a PDF", {"bad header"});
  const Error outer = inner.context("Failed to load PDF: a.pdf");
  EXPECT_EQ(outer.message(), "Failed to load PDF: a.pdf");
  EXPECT_EQ(outer.causes(), (std::vector<std::string>{"file is not a PDF", "bad header"}));
  EXPECT_STREQ(outer.what(), "Failed to load PDF: a.pdf");
}

TEST(Fatal, EndsTheProcessWithStatus101) {
  // EXPECT_EXIT runs the call in a child process and matches the message against what the child
  // writes to standard error.
  EXPECT_EXIT(fatal("broken invariant"), testing::ExitedWithCode(101), "broken invariant");
}

}  // namespace
}  // namespace corvelle
