#include "corvelle/cli/app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "corvelle/cli/args.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/output/csv.hpp"
#include "corvelle/output/json.hpp"

namespace corvelle::cli {

namespace {

constexpr std::string_view kTarget = "corvelle";
constexpr const char* kLogFilterVariable = "CORVELLE_LOG";
constexpr const char* kLogStyleVariable = "CORVELLE_LOG_STYLE";

// Writes all of `text`, retrying interrupted writes; throws the system's error.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw file::os_error(errno);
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

// Writes into the existing file itself: a device, a pipe or a directory (which fails) is no
// place for a replacement file, and a file in a directory we may not write to can still be
// overwritten.
void write_in_place(const std::filesystem::path& path, std::string_view text) {
  file::Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    throw file::os_error(errno);
  }
  write_all(file.get(), text);
  file.close();
}

// The permission bits of a new output file: 0666 less the file-creation mask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes the whole text to `file`, a new file at `temporary` beside `target`, makes it durable,
// then renames it over `target`, so that a full disk, a size limit or a crash leaves either the
// old file or the new one, never a fragment. On failure the new file is removed and `target` is
// left alone.
void replace_file(file::Descriptor file, const std::string& temporary,
                  const std::filesystem::path& target, std::string_view text, mode_t mode) {
  try {
    if (::fchmod(file.get(), mode) != 0) {
      throw file::os_error(errno);
    }
    write_all(file.get(), text);
    if (::fsync(file.get()) != 0) {
      throw file::os_error(errno);
    }
    file.close();
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      throw file::os_error(errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

// Whether `path` is written as a name under /dev or /proc, such as /dev/stdout: such a name may
// stand for a file another process holds open (the shell's redirection), which must be written
// into, not replaced.
bool names_a_system_file(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    return false;
  }
  const auto first = std::next(path.begin());
  return first != path.end() && (*first == "dev" || *first == "proc");
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  if (names_a_system_file(path)) {
    write_in_place(path, text);
    return;
  }
  // A link is followed, so that the file it names is replaced and the link stays.
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) {
    target = path;
  }
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    write_in_place(target, text);
    return;
  }
  std::string temporary = target.string() + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int number = errno;
    // Where no file may be created beside it, an existing file is still overwritten as before.
    if (exists && (number == EACCES || number == EPERM)) {
      write_in_place(target, text);
      return;
    }
    throw file::os_error(number);
  }
  // An existing file keeps its permissions, as it would when overwritten.
  replace_file(file::Descriptor(fd), temporary, target, text,
               exists ? info.st_mode & 07777 : new_file_mode());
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
