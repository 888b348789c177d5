/*
 * Runs the built corvelle binary as a child process and checks its exit status, standard output
 * and standard error for command-line handling. Usage errors end with status 2 and an "error:"
 * message, and --version and --help end with status 0. A command line that is accepted but names
 * kMissingInput ends with status 1 and an "Error: " report. The corvelle helper fills in the
 * logging environment unless the caller has set those keys.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process.hpp"

namespace corvelle {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::ProcessResult;

// A path that never exists, so a run that gets past the command line fails with status 1.
constexpr const char* kMissingInput = "/nonexistent/corvelle/statement.pdf";

ProcessResult corvelle(std::vector<std::string> args,
                       std::map<std::string, std::optional<std::string>> env = {}) {
  // emplace leaves a value the caller passed unchanged; otherwise every run gets the same logging
  // setup.
  env.emplace("CORVELLE_LOG", std::nullopt);
  env.emplace("CORVELLE_LOG_STYLE", "never");
  return testing_support::run_process(CORVELLE_BINARY, args, env);
}

TEST(CommandLine, NoArgumentsIsAUsageErrorAndLogsNothing) {
  const auto result = corvelle({});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("error: the following required arguments were not provided"));
  EXPECT_THAT(result.err, HasSubstr("--input <INPUT>"));
  EXPECT_THAT(result.err, testing::EndsWith("For more information, try '--help'.\n"));
  // Log lines contain "]", as in "WARN  corvelle]", so no log line may appear here.
  EXPECT_THAT(result.err, testing::Not(HasSubstr("]")));
}

TEST(CommandLine, VersionNeedsNoInput) {
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const auto result = corvelle({flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "corvelle 0.2.8\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(CommandLine, HelpListsEveryOptionWithItsDefault) {
  const auto result = corvelle({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(result.out, HasSubstr("Usage: corvelle [OPTIONS] --input <INPUT>"));
  for (const char* text : {"-i, --input <INPUT>", "-o, --output <OUTPUT>", "[default: json]",
                           "--model-dir <MODEL_DIR>", "-v, --verbose", "--debug ",
                           "[default: ./debug_output]", "[default: 300]", "[default: standard]",
                           "--debug-html", "[default: full]", "-h, --help", "-V, --version"}) {
    EXPECT_THAT(result.out, HasSubstr(text));
  }
}

TEST(CommandLine, DebugDpiIsValidatedAlthoughNeverUsed) {
  const struct {
    const char* value;
    int status;
  } cases[] = {{"72x", 2}, {"-1", 2}, {"4294967296", 2}, {"0", 1}, {"4294967295", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto result = corvelle({"-i", kMissingInput, "--debug-dpi", c.value});
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 2) {
      EXPECT_THAT(result.err, StartsWith("error:"));
    } else {
      EXPECT_THAT(result.err, HasSubstr("Error: "));
    }
  }
}

TEST(CommandLine, RepeatedAndUnknownOptionsAreUsageErrors) {
  const auto repeated = corvelle({"-i", kMissingInput, "-o", "a", "--output", "b"});
  EXPECT_EQ(repeated.status, 2);
  // -o and --output name the same option, so giving both counts as a repeat.
  EXPECT_THAT(repeated.err, StartsWith("error: the argument '--output <OUTPUT>' cannot be used"));

  const auto unknown = corvelle({"-i", kMissingInput, "--fromat", "csv"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("unexpected argument '--fromat' found"));
  // The misspelled option must bring a suggestion of the nearest real one.
  EXPECT_THAT(unknown.err, HasSubstr("tip: a similar argument exists: '--format'"));
}

TEST(CommandLine, FailedExtractionIsAnErrorReportWithStatusOne) {
  const auto result = corvelle({"-i", kMissingInput, "--debug"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const auto warning = result.err.find("WARN  corvelle] Debug visualization requires");
  const auto proceeding = result.err.find("WARN  corvelle] Proceeding without debug output...");
  const auto report = result.err.find("Error: ");
  // Both debug warnings must be present and must come before the error report, in this order.
  ASSERT_NE(warning, std::string::npos) << result.err;
  EXPECT_LT(warning, proceeding);
  EXPECT_LT(proceeding, report);
}

}  // namespace
}  // namespace corvelle
