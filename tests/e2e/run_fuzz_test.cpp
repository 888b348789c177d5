#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "process.hpp"
#include "scoped_environment.hpp"

// scripts/run-fuzz judges a fuzz run by more than the fuzzer's exit status: a process the target
// forks (a page reader) may die of a sanitizer report while the fuzzer goes on and ends well.
namespace corvelle {
namespace {

namespace fs = std::filesystem;

// A stand-in for the pdf target, which forks page readers: writes $LOG, makes the artifact
// $ARTIFACT under the prefix it is given, prints the final statistics and ends with $STATUS.
constexpr const char* kFakeFuzzer = R"(#!/bin/sh
for arg; do
  case $arg in -artifact_prefix=*) prefix=${arg#*=} ;; esac
done
[ -z "$ARTIFACT" ] || : >"$prefix$ARTIFACT"
printf '%s' "$LOG"
printf 'stat::number_of_executed_units: 1\nstat::average_exec_per_sec: 1\n'
printf 'stat::peak_rss_mb: 1\n'
exit "$STATUS"
)";

TEST(RunFuzz, FailsOnAReportOrCrashArtifactWhateverTheFuzzerEndsWith) {
  const struct {
    const char* name;
    const char* log;
    const char* artifact;  // the kind and name of what the run leaves in the artifacts, or ""
    int status;            // of the fuzzer
    int expected;          // of run-fuzz
  } cases[] = {
      {"a clean run", "#2\tDONE   cov: 1 ft: 1\n", "", 0, 0},
      {"a slow input", "Slowest unit: 12 s:\n", "slow-unit-1a2b", 0, 0},
      {"the fuzzer failing", "==41== ERROR: libFuzzer: deadly signal\n", "crash-1a2b", 1, 1},
      {"a forked process's address report",
       "==42==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000001014\n"
       "SUMMARY: AddressSanitizer: heap-buffer-overflow page.cpp:3:4 in read\n",
       "crash-1a2b", 0, 1},
      {"a forked process's undefined behaviour",
       "page.cpp:3:4: runtime error: signed integer overflow\n", "", 0, 1},
      {"a crash artifact alone", "", "crash-1a2b", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir build;
    const fs::path fuzzer = build.path() / "pdf_fuzzer";
    std::ofstream(fuzzer) << kFakeFuzzer;
    fs::permissions(fuzzer, fs::perms::owner_all);
    const auto result = testing_support::run_process(
        "scripts/run-fuzz", {"--seconds", "1", "--build", build.path().string(), "pdf"},
        {{"LOG", c.log}, {"ARTIFACT", c.artifact}, {"STATUS", std::to_string(c.status)}},
        CORVELLE_SOURCE_DIR);
    EXPECT_EQ(result.status, c.expected) << result.out << result.err;
  }
}

}  // namespace
}  // namespace corvelle
