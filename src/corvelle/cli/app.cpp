#include "corvelle/cli/app.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "corvelle/cli/args.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/output/csv.hpp"
#include "corvelle/output/json.hpp"

namespace corvelle::cli {

namespace {

constexpr std::string_view kTarget = "corvelle";
constexpr const char* kLogFilterVariable = "CORVELLE_LOG";
constexpr const char* kLogStyleVariable = "CORVELLE_LOG_STYLE";

Error os_error(int number) {
  return Error(fmt::format("{} (os error {})", std::strerror(number), number));
}

// Writes all of `text`, retrying interrupted writes; throws the system's error.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw os_error(errno);
    }
    if (written == 0) {
      throw Error("failed to write whole buffer");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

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
  auto filter = log::Filter::parse(spec.value_or(args.verbose ? "debug" : "info"), &rejected);
  for (const auto& item : rejected) {
    const std::string warning = fmt::format(
        "warning: invalid logging directive '{}' in {}, ignoring it\n", item, kLogFilterVariable);
    (void)::write(err, warning.data(), warning.size());
  }
  log::install(std::move(filter),
               log::parse_color_style(environment(kLogStyleVariable).value_or("auto")), err);
}

std::string render(const transaction::StatementData& document, std::string_view format) {
  if (format == "csv") {
    return output::render_csv(document);
  }
  if (format == "json") {
    return output::render_json(document);
  }
  throw Error(fmt::format("Unsupported format: {}. Use 'json' or 'csv'", format));
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw os_error(errno);
  }
  try {
    write_all(fd, text);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) {
    throw os_error(errno);
  }
}

void deliver(const Args& args, std::string text, int out) {
  if (!args.output) {
    text += '\n';
    try {
      write_all(out, text);
    } catch (const Error& e) {
      throw Error("failed to write to standard output: " + e.message());
    }
    return;
  }
  write_file(*args.output, text);
  log::info(kTarget, "Output written to: {}", args.output->string());
}

}  // namespace

int run(std::span<const std::string> argv, const Extractor& extract, Streams streams) {
  auto parsed = parse_args(argv);
  if (const auto* exit = std::get_if<EarlyExit>(&parsed)) {
    try {
      write_all(exit->status == 0 ? streams.out : streams.err, exit->text);
    } catch (const Error&) {
      return exit->status == 0 ? 1 : exit->status;
    }
    return exit->status;
  }
  const Args& args = std::get<Args>(parsed);
  install_logger(args, streams.err);

  if (args.debug) {
    log::warn(kTarget, "Debug visualization requires the 'debug-viz' feature.");
    log::warn(kTarget,
              "This build of corvelle was made without it; rebuild with the debug-viz "
              "feature to use --debug.");
    log::warn(kTarget, "Proceeding without debug output...");
  }

  try {
    const transaction::StatementData document = extract(args.input, args.model_dir);
    deliver(args, render(document, args.format), streams.out);
  } catch (const Error& error) {
    const std::string report = format_error_report(error);
    (void)::write(streams.err, report.data(), report.size());
    return 1;
  }
  return 0;
}

}  // namespace corvelle::cli
