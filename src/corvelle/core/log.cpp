/*
 * Filters, formats and writes log lines through one process-wide State guarded by a mutex.
 * `install` sets the filter, the colour choice and the descriptor. `enabled` first rejects against
 * an atomic bound on the most verbose level anything listens to, then decides under the lock.
 * `write` hands each record to the relay when one is set; otherwise it copies the record into
 * every live Capture and writes a formatted line when the filter allows it. A Capture registers
 * itself for its lifetime and lifts the bound to Trace.
 */
#include "corvelle/core/log.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>

#include "corvelle/core/file.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::log {

namespace {

// A name's position is the number parse_level returns, so "warn" gives 2 and "off" gives 0.
constexpr std::array<std::string_view, 6> kLevelNames = {"OFF",  "ERROR", "WARN",
                                                         "INFO", "DEBUG", "TRACE"};

// Case is ignored on both sides, so "Debug" and "DEBUG" both give 4.
std::optional<int> parse_level(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (lower == unicode::to_lower(kLevelNames[i])) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// `target` lies under `prefix` when it is the prefix itself or one of its child modules.
bool under(std::string_view target, std::string_view prefix) {
  // The empty target is the default directive and matches every target.
  if (prefix.empty()) {
    return true;
  }
  // The "::" check keeps prefix "net" from matching "network" while still matching "net" and
  // "net::http".
  return target.starts_with(prefix) &&
         (target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::"));
}

struct State {
  std::mutex mutex;
  std::optional<Filter> filter;
  bool colors = false;
  int fd = 2;
  std::vector<Capture*> captures;
  std::function<void(Level, std::string_view, std::string_view)> relay;
  // Fast rejection without the lock: the most verbose level anything listens to.
  std::atomic<int> max_level{0};

  // A live capture records every level whatever the filter, so the bound becomes Trace; with no
  // filter and no capture it is 0.
  void update_max_level() {
    const int installed = filter ? filter->max_level() : 0;
    max_level.store(captures.empty() ? installed : static_cast<int>(Level::Trace));
  }
};

State& state() {
  static State instance;
  return instance;
}

void write_line(int fd, std::string_view text) noexcept {
  try {
    file::write_all(fd, text);
  } catch (...) {
    // A log line that cannot be written is dropped.
  }
}

}  // namespace

// Items are comma-separated: a bare level sets the default target "", a bare name enables that
// target at Trace, and "target=level" needs exactly one '='. For example, "warn, net=debug,
// net::http" sorts to net::http=Trace, net=Debug, ""=Warn.
Filter Filter::parse(std::string_view spec, std::vector<std::string>* rejected) {
  Filter filter;
  std::size_t start = 0;
  // `<=` lets the item after the last comma, or a spec with no comma, still be read.
  while (start <= spec.size()) {
    const std::size_t comma = std::min(spec.find(',', start), spec.size());
    const std::string_view item = unicode::trim(spec.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) {
      continue;
    }
    const std::size_t equals = item.find('=');
    std::optional<Directive> directive;
    if (equals == std::string_view::npos) {
      if (const auto level = parse_level(item)) {
        directive = Directive{"", *level};
      } else {
        directive = Directive{std::string(item), static_cast<int>(Level::Trace)};
      }
    } else if (item.find('=', equals + 1) == std::string_view::npos) {
      const auto target = unicode::trim(item.substr(0, equals));
      const auto level = parse_level(unicode::trim(item.substr(equals + 1)));
      if (level && !target.empty()) {
        directive = Directive{std::string(target), *level};
      }
    }
    if (!directive) {
      if (rejected != nullptr) {
        rejected->emplace_back(item);
      }
      continue;
    }
    // A later directive for the same target replaces the earlier one.
    std::erase_if(filter.directives_,
                  [&](const Directive& d) { return d.target == directive->target; });
    filter.directives_.push_back(std::move(*directive));
  }
  // An empty spec, or one whose every item was rejected, lets only errors through, for all
  // targets.
  if (filter.directives_.empty()) {
    filter.directives_.push_back(Directive{"", static_cast<int>(Level::Error)});
  }
  // Longest target first, so the first match in `enabled` is the most specific one.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  for (const auto& directive : directives_) {
    if (under(target, directive.target)) {
      // The first match decides even when it denies: with "net=error,debug", net::http at Debug is
      // refused.
      return static_cast<int>(level) <= directive.level;
    }
  }
  // Reached when no directive matches, as for "db" under "net=debug" alone.
  return false;
}

int Filter::max_level() const {
  int most = 0;
  for (const auto& directive : directives_) {
    most = std::max(most, directive.level);
  }
  return most;
}

ColorStyle parse_color_style(std::string_view text) {
  if (text == "always") {
    return ColorStyle::Always;
  }
  if (text == "never") {
    return ColorStyle::Never;
  }
  return ColorStyle::Auto;
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point time, bool colors) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 32> stamp{};
  const std::size_t stamp_size =
      std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);

  const auto index = static_cast<std::size_t>(level);
  const std::string name = fmt::format("{:<5}", kLevelNames[index]);
  std::string line;
  if (colors) {
    // red, yellow, green, blue, cyan for error to trace
    constexpr std::array<int, 6> kColors = {0, 31, 33, 32, 34, 36};
    line = fmt::format("\x1b[2m[\x1b[0m{} \x1b[{}m{}\x1b[0m {}\x1b[2m]\x1b[0m ",
                       std::string_view(stamp.data(), stamp_size), kColors[index], name, target);
  } else {
    line = fmt::format("[{} {} {}] ", std::string_view(stamp.data(), stamp_size), name, target);
  }
  // Each line of a multi-line message after the first is indented four spaces.
  for (char c : message) {
    line += c;
    if (c == '\n') {
      line += "    ";
    }
  }
  line += '\n';
  return line;
}

void install(Filter filter, ColorStyle style, int fd) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.filter = std::move(filter);
  // Auto gives colours only when the descriptor is a terminal.
  s.colors = style == ColorStyle::Always || (style == ColorStyle::Auto && ::isatty(fd) == 1);
  s.fd = fd;
  s.update_max_level();
}

bool enabled(Level level, std::string_view target) {
  State& s = state();
  // A relaxed load is enough for this quick bound; anything not rejected here is decided under the
  // lock.
  if (static_cast<int>(level) > s.max_level.load(std::memory_order_relaxed)) {
    return false;
  }
  std::lock_guard lock(s.mutex);
  return !s.captures.empty() || (s.filter && s.filter->enabled(level, target));
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The relay replaces both captures and output, and runs under the non-recursive lock, so it must
  // not log through this module.
  if (s.relay) {
    s.relay(level, target, message);
    return;
  }
  for (Capture* capture : s.captures) {
    capture->records_.push_back(Record{level, std::string(target), std::string(message)});
  }
  if (s.filter && s.filter->enabled(level, target)) {
    // The line is written while the lock is held, so lines from different threads do not
    // interleave.
    write_line(s.fd,
               format_line(level, target, message, std::chrono::system_clock::now(), s.colors));
  }
}

void relay(std::function<void(Level, std::string_view, std::string_view)> sink) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.relay = std::move(sink);
}

Capture::Capture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.captures.push_back(this);
  s.update_max_level();
}

Capture::~Capture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::erase(s.captures, this);
  s.update_max_level();
}

// Copied under the lock because `write` appends to `records_` from other threads.
std::vector<Record> Capture::records() const {
  std::lock_guard lock(state().mutex);
  return records_;
}

std::vector<std::string> Capture::messages(Level level, std::string_view target) const {
  std::vector<std::string> found;
  for (const auto& record : records()) {
    if (record.level == level && record.target == target) {
      found.push_back(record.message);
    }
  }
  return found;
}

}  // namespace corvelle::log
