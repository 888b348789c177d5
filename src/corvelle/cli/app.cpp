/*
 * Runs the whole program once and turns every outcome into an exit status. The arguments are
 * parsed first, and an early exit (help, version or a usage error) writes its text and returns
 * before any logging is set up. Otherwise the logger is installed, and the run checks that the
 * output path is not the input. It then extracts the document, renders it and delivers it to a
 * file or standard output. Any Error thrown in these steps becomes a report on the error stream
 * and status 1.
 */
#include "corvelle/cli/app.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "corvelle/cli/args.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/output/csv.hpp"
#include "corvelle/output/file.hpp"
#include "corvelle/output/json.hpp"

namespace corvelle::cli {

namespace {

constexpr std::string_view kTarget = "corvelle";
constexpr const char* kLogFilterVariable = "CORVELLE_LOG";
constexpr const char* kLogStyleVariable = "CORVELLE_LOG_STYLE";

// Yields nothing both when the variable is unset and when its value is not valid UTF-8, so a
// malformed value falls back to the same default as a missing one.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !unicode::is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

void install_logger(const Args& args, int err) {
  const auto spec = environment(kLogFilterVariable);
  std::vector<std::string> rejected;
  // The environment variable overrides --verbose entirely. Without it, the filter is "debug" with
  // -v and "info" otherwise, and directives the parser cannot read are collected in `rejected`.
  auto filter = log::Filter::parse(spec.value_or(args.verbose ? "debug" : "info"), &rejected);
  // The logger is not installed yet, so each rejected directive is reported with a raw write to
  // the error descriptor. The write's result is ignored.
  for (const auto& item : rejected) {
    const std::string warning = fmt::format(
        "warning: invalid logging directive '{}' in {}, ignoring it\n", item, kLogFilterVariable);
    (void)::write(err, warning.data(), warning.size());
  }
  // The colour style comes from its own variable and defaults to "auto" when that is unset or not
  // UTF-8.
  log::install(std::move(filter),
               log::parse_color_style(environment(kLogStyleVariable).value_or("auto")), err);
}

// The format is matched exactly and case-sensitively: "CSV" or "xml" throws. The exception is
// raised only after extraction, because run renders after extract.
std::string render(const transaction::StatementData& document, std::string_view format) {
  if (format == "csv") {
    return output::render_csv(document);
  }
  if (format == "json") {
    return output::render_json(document);
  }
  throw Error(fmt::format("Unsupported format: {}. Use 'json' or 'csv'", format));
}

// Writing the document over the statement would destroy it, so the run stops before reading it.
void refuse_output_over_input(const Args& args) {
  if (args.output && output::same_file(args.input, *args.output)) {
    throw Error(fmt::format("The output file {} is the input file {}; refusing to write over it",
                            args.output->string(), args.input.string()));
  }
}

// Standard output gets the text plus one trailing newline; an output file gets the text unchanged.
// A write failure on standard output is rethrown with its stream named, so the report says where
// the write failed.
void deliver(const Args& args, std::string text, Streams streams) {
  if (!args.output) {
    text += '\n';
    try {
      file::write_all(streams.out, text);
    } catch (const Error& e) {
      throw Error("failed to write to standard output: " + e.message());
    }
    return;
  }
  output::write_file(*args.output, text, {streams.out, streams.err});
  log::info(kTarget, "Output written to: {}", args.output->string());
}

}  // namespace

int run(std::span<const std::string> argv, const Extractor& extract, Streams streams) {
  auto parsed = parse_args(argv);
  // Help and version (status 0) go to standard output and usage errors to standard error. If that
  // write fails, status 0 becomes 1 and a nonzero status is kept.
  if (const auto* exit = std::get_if<EarlyExit>(&parsed)) {
    try {
      file::write_all(exit->status == 0 ? streams.out : streams.err, exit->text);
    } catch (const Error&) {
      return exit->status == 0 ? 1 : exit->status;
    }
    return exit->status;
  }
  const Args& args = std::get<Args>(parsed);
  // Installed before extraction so the pipeline's messages are filtered and styled. A usage error
  // or help never reaches this point.
  install_logger(args, streams.err);

  // --debug only produces these warnings; the other debug options are parsed and validated but not
  // used here.
  if (args.debug) {
    log::warn(kTarget, "Debug visualization requires the 'debug-viz' feature.");
    log::warn(kTarget,
              "This build of corvelle was made without it; rebuild with the debug-viz "
              "feature to use --debug.");
    log::warn(kTarget, "Proceeding without debug output...");
  }

  // Only Error is caught and reported; any other exception leaves run.
  try {
    // Runs before extract so a clash is reported before the statement is read or any output is
    // written.
    refuse_output_over_input(args);
    const transaction::StatementData document = extract(args.input, args.model_dir);
    deliver(args, render(document, args.format), streams);
  } catch (const Error& error) {
    const std::string report = format_error_report(error);
    (void)::write(streams.err, report.data(), report.size());
    return 1;
  }
  return 0;
}

}  // namespace corvelle::cli
