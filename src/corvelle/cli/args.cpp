/*
 * Parses the command line against a fixed option table into Args, or into an early exit with the
 * text to print and a status. Parser walks the arguments left to right and sends long and short
 * forms through one shared step. That step handles help and version, rejects repeats, takes a
 * value inline or from the next argument and stores it. A set of seen ids catches repeats and the
 * missing required input. The first problem stops the walk. Unknown long names get a suggestion
 * from Jaro similarity.
 */
#include "corvelle/cli/args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <string_view>
#include <vector>

namespace corvelle::cli {

namespace {

// Printed by --version and used as the program name when argv is empty.
constexpr std::string_view kName = "corvelle";
constexpr std::string_view kVersion = "0.2.8";
constexpr std::string_view kAbout = "Extract structured transaction data from bank statement PDFs";

// Keys both the option table and the set of options seen so far.
enum class Id {
  Input,
  Output,
  Format,
  ModelDir,
  Verbose,
  Debug,
  DebugOutput,
  DebugDpi,
  DebugLevel,
  DebugHtml,
  DebugStep,
  Help,
  Version
};

// default_value is shown in the help text only; the real defaults are the initialisers in Args, so
// the two must be changed together.
struct OptionSpec {
  Id id;
  char short_name;              // 0 when there is none
  std::string_view long_name;   // without the leading "--"
  std::string_view value_name;  // empty for a flag
  std::string_view default_value;
  std::string_view help;
};

// clang-format off
constexpr std::array<OptionSpec, 13> kOptions = {{
  {Id::Input, 'i', "input", "INPUT", "", "Input PDF file path"},
  {Id::Output, 'o', "output", "OUTPUT", "", "Output file path (default: stdout)"},
  {Id::Format, 'f', "format", "FORMAT", "json", "Output format: json or csv"},
  {Id::ModelDir, 0, "model-dir", "MODEL_DIR", "",
   "PP-OCR model directory (default: env PPOCR_MODEL_DIR or \"models/ppocr\")"},
  {Id::Verbose, 'v', "verbose", "", "", "Enable verbose logging"},
  {Id::Debug, 0, "debug", "", "", "Enable debug visualization (requires debug-viz feature)"},
  {Id::DebugOutput, 0, "debug-output", "DEBUG_OUTPUT", "./debug_output",
   "Debug output directory (default: ./debug_output)"},
  {Id::DebugDpi, 0, "debug-dpi", "DEBUG_DPI", "300",
   "Debug rendering DPI (default: 300, matching OCR processing)"},
  {Id::DebugLevel, 0, "debug-level", "DEBUG_LEVEL", "standard",
   "Debug level: basic, standard, or verbose"},
  {Id::DebugHtml, 0, "debug-html", "", "", "Generate HTML debug report"},
  {Id::DebugStep, 0, "debug-step", "DEBUG_STEP", "full",
   "Stop debug at step: original, raw_text, chunks, lines, table, full Use this to speed up "
   "debugging when you only need early pipeline stages"},
  {Id::Help, 'h', "help", "", "", "Print help"},
  {Id::Version, 'V', "version", "", "", "Print version"},
}};
// clang-format on

// How clap-style parsers decide a suggestion: Jaro similarity above this.
constexpr double kSuggestionThreshold = 0.7;

// Jaro similarity in 0..1. Example: "inptu" against "input", both length 5, window 1. All 5
// characters match, and the pairs u/t and t/u are out of order, giving 2 transpositions. That
// yields (1 + 1 + (5 - 1)/5) / 3 ≈ 0.933.
double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) {
    return 1.0;
  }
  if (a.empty() || b.empty()) {
    return 0.0;
  }
  // Half the longer length, minus one. The clamp to 1 keeps the subtraction from wrapping, so
  // strings of length 3 or less only match character for character at the same position.
  const std::size_t window = std::max<std::size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  // Each character of a takes the first still-unmatched equal character of b inside the window, so
  // a character of b is matched at most once.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > window ? i - window : 0;
    const std::size_t to = std::min(i + window + 1, b.size());
    for (std::size_t j = from; j < to; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) {
    return 0.0;
  }
  std::size_t transpositions = 0;
  // Walks the matched characters of both strings in order and pairs them. The inner loop always
  // stops, since both sides have the same number of matched characters.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) {
      continue;
    }
    while (!b_matched[j]) {
      ++j;
    }
    if (a[i] != b[j]) {
      ++transpositions;
    }
    ++j;
  }
  const auto m = static_cast<double>(matches);
  // Transpositions count half each, which is why the third term subtracts transpositions / 2.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

// "--format <FORMAT>" for valued options and "--verbose" for flags, used in both help rows and
// error messages.
std::string switch_text(const OptionSpec& option) {
  std::string text = fmt::format("--{}", option.long_name);
  if (!option.value_name.empty()) {
    text += fmt::format(" <{}>", option.value_name);
  }
  return text;
}

// Builds every row first to learn the widest left column, then pads all rows to it. Options
// without a short name start with six spaces to line up with "  -f, ".
std::string help_text(std::string_view program) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const auto& option : kOptions) {
    std::string left =
        option.short_name != 0 ? fmt::format("  -{}, ", option.short_name) : "      ";
    left += switch_text(option);
    std::string right(option.help);
    // Only valued options with a non-empty default show it, e.g. " [default: json]"; flags and
    // --input never do.
    if (!option.value_name.empty() && !option.default_value.empty()) {
      right += fmt::format(" [default: {}]", option.default_value);
    }
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string text =
      fmt::format("{}\n\nUsage: {} [OPTIONS] --input <INPUT>\n\nOptions:\n", kAbout, program);
  for (const auto& [left, right] : rows) {
    text += fmt::format("{:<{}}  {}\n", left, width, right);
  }
  return text;
}

// Every usage error exits with status 2. The tip line appears only when one is given.
EarlyExit usage_error(std::string_view program, std::string_view message,
                      std::string_view tip = "") {
  std::string text = fmt::format("error: {}\n\n", message);
  if (!tip.empty()) {
    text += fmt::format("  tip: {}\n\n", tip);
  }
  text += fmt::format(
      "Usage: {} [OPTIONS] --input <INPUT>\n\nFor more information, try '--help'.\n", program);
  return EarlyExit{2, std::move(text)};
}

class Parser {
 public:
  // argv_ only views the caller's strings, so they must outlive the parser; parse_args keeps them
  // alive for the whole run.
  Parser(std::span<const std::string> argv)
      : argv_(argv), program_(program_name(argv.empty() ? kName : argv.front())) {}

  std::variant<Args, EarlyExit> run() {
    // Index 0 is the program name. `i` is passed on by reference, so an option can consume the
    // next argument as its value.
    for (std::size_t i = 1; i < argv_.size(); ++i) {
      const std::string_view arg = argv_[i];
      std::optional<EarlyExit> exit;
      // No positional arguments exist, so anything after "--" is an error. A trailing "--" on its
      // own is accepted and ends the walk.
      if (arg == "--") {
        if (i + 1 < argv_.size()) {
          return usage_error(program_, fmt::format("unexpected argument '{}' found", argv_[i + 1]));
        }
        break;
      } else if (arg.starts_with("--")) {
        exit = long_option(arg.substr(2), i);
      } else if (arg.size() > 1 && arg.starts_with("-")) {
        exit = short_options(arg.substr(1), i);
      } else {
        exit = usage_error(program_, fmt::format("unexpected argument '{}' found", arg));
      }
      if (exit) {
        return *exit;
      }
    }
    // Checked only after the walk, so --help or --version anywhere before an error still succeeds
    // without --input.
    if (!seen_.contains(Id::Input)) {
      return EarlyExit{2, fmt::format("error: the following required arguments were not provided:\n"
                                      "  --input <INPUT>\n\nUsage: {} --input <INPUT>\n\n"
                                      "For more information, try '--help'.\n",
                                      program_)};
    }
    return args_;
  }

 private:
  // Keeps only the text after the last '/', e.g. "/usr/bin/corvelle" gives "corvelle".
  static std::string program_name(std::string_view argv0) {
    const std::size_t slash = argv0.rfind('/');
    return std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  }

  // Splits at the first '=': "--format=csv" looks up "format" with the inline value "csv".
  // "--output=" gives an empty inline value, which is taken as the value.
  std::optional<EarlyExit> long_option(std::string_view body, std::size_t& i) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const auto option = std::find_if(kOptions.begin(), kOptions.end(),
                                     [&](const OptionSpec& o) { return o.long_name == name; });
    if (option == kOptions.end()) {
      return unknown_long(name);
    }
    std::optional<std::string_view> inline_value;
    if (equals != std::string_view::npos) {
      inline_value = body.substr(equals + 1);
    }
    return apply(*option, inline_value, i);
  }

  // Flags can share one dash, as in "-vh". A valued option takes the rest of the cluster, with one
  // optional '=' dropped, so "-fcsv" and "-f=csv" both give "csv". As the last letter, e.g. "-vf
  // csv", it takes the next argument.
  std::optional<EarlyExit> short_options(std::string_view cluster, std::size_t& i) {
    for (std::size_t k = 0; k < cluster.size(); ++k) {
      const char c = cluster[k];
      const auto option = std::find_if(kOptions.begin(), kOptions.end(),
                                       [c](const OptionSpec& o) { return o.short_name == c; });
      if (option == kOptions.end()) {
        return usage_error(program_, fmt::format("unexpected argument '-{}' found", c));
      }
      if (!option->value_name.empty() && k + 1 < cluster.size()) {
        std::string_view rest = cluster.substr(k + 1);
        if (rest.starts_with("=")) {
          rest.remove_prefix(1);
        }
        return apply(*option, rest, i);
      }
      if (auto exit = apply(*option, std::nullopt, i)) {
        return exit;
      }
    }
    return std::nullopt;
  }

  // A suggestion needs a score strictly above 0.7. On a tie the earlier table entry wins because
  // only a higher score replaces it.
  EarlyExit unknown_long(std::string_view name) {
    const OptionSpec* best = nullptr;
    double best_score = kSuggestionThreshold;
    for (const auto& option : kOptions) {
      const double score = jaro_similarity(name, option.long_name);
      if (score > best_score) {
        best_score = score;
        best = &option;
      }
    }
    const std::string message = fmt::format("unexpected argument '--{}' found", name);
    if (best == nullptr) {
      return usage_error(program_, message);
    }
    return usage_error(program_, message,
                       fmt::format("a similar argument exists: '--{}'", best->long_name));
  }

  // Stores one occurrence of `option`, taking its value inline or from the next argument.
  std::optional<EarlyExit> apply(const OptionSpec& option,
                                 std::optional<std::string_view> inline_value, std::size_t& i) {
    // Help and version are checked before the repeat check and return at once, so "--help --help"
    // prints help, and arguments after them are never examined.
    if (option.id == Id::Help) {
      return EarlyExit{0, help_text(program_)};
    }
    if (option.id == Id::Version) {
      return EarlyExit{0, fmt::format("{} {}\n", kName, kVersion)};
    }
    // Flags count too: "-v -v" is a usage error. The id is recorded before its value is checked.
    if (!seen_.insert(option.id).second) {
      return usage_error(program_, fmt::format("the argument '{}' cannot be used multiple times",
                                               switch_text(option)));
    }
    // A flag given as "--verbose=x" or even "--verbose=" has an inline value and is rejected.
    if (option.value_name.empty()) {
      if (inline_value) {
        return usage_error(
            program_, fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                  *inline_value, option.long_name));
      }
      set_flag(option.id);
      return std::nullopt;
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < argv_.size() && !looks_like_option(argv_[i + 1])) {
      value = argv_[++i];
    } else {
      return usage_error(program_, fmt::format("a value is required for '{}' but none was supplied",
                                               switch_text(option)));
    }
    return set_value(option, value);
  }

  // A following argument is taken as a value unless it looks like an option; "-" is a value.
  static bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

  // Only the three plain flags reach here; help and version return earlier, and valued ids go to
  // set_value.
  void set_flag(Id id) {
    switch (id) {
      case Id::Verbose:
        args_.verbose = true;
        break;
      case Id::Debug:
        args_.debug = true;
        break;
      case Id::DebugHtml:
        args_.debug_html = true;
        break;
      default:
        break;
    }
  }

  // Text values are stored as given. The format, level and step are not checked here, and an
  // unsupported format is reported only when the document is rendered.
  std::optional<EarlyExit> set_value(const OptionSpec& option, std::string_view value) {
    switch (option.id) {
      case Id::Input:
        args_.input = std::string(value);
        break;
      case Id::Output:
        args_.output = std::string(value);
        break;
      case Id::Format:
        args_.format = value;
        break;
      case Id::ModelDir:
        args_.model_dir = std::string(value);
        break;
      case Id::DebugOutput:
        args_.debug_output = std::string(value);
        break;
      // Example: "+300" is read as "300"; "+" alone stays "+" and fails as an invalid digit. "-5"
      // also fails as an invalid digit, and "5000000000" is out of range for the 32-bit field.
      case Id::DebugDpi: {
        // Like the usual unsigned parse: one optional "+", then decimal digits only.
        const std::string_view digits =
            value.starts_with('+') && value.size() > 1 ? value.substr(1) : value;
        const char* end = digits.data() + digits.size();
        const auto [ptr, ec] = std::from_chars(digits.data(), end, args_.debug_dpi);
        // A trailing non-digit, as in "30x", is caught by ptr != end even though from_chars
        // reports success.
        if (value.empty() || ec != std::errc() || ptr != end) {
          const std::string_view why = value.empty() ? "cannot parse integer from empty string"
                                       : ec == std::errc::result_out_of_range
                                           ? "number too large to fit in target type"
                                           : "invalid digit found in string";
          return usage_error(program_, fmt::format("invalid value '{}' for '{}': {}", value,
                                                   switch_text(option), why));
        }
        break;
      }
      case Id::DebugLevel:
        args_.debug_level = value;
        break;
      case Id::DebugStep:
        args_.debug_step = value;
        break;
      default:
        break;
    }
    return std::nullopt;
  }

  std::span<const std::string> argv_;
  std::string program_;
  Args args_;
  std::set<Id> seen_;
};

}  // namespace

// A fresh parser per call, so no state carries over between calls.
std::variant<Args, EarlyExit> parse_args(std::span<const std::string> argv) {
  return Parser(argv).run();
}

}  // namespace corvelle::cli
