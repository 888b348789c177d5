#pragma once

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The program's log: one line per record on standard error, filtered by target (the module path
// of the code that logs, such as "corvelle::parser::table") and level.
namespace corvelle::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// Which records pass: directives of a level for a target prefix; the most specific target wins.
class Filter {
 public:
  // Parses "level" and "target=level" items separated by commas ("off" turns a target off, a
  // target alone admits all levels). Items that do not parse are skipped and, when `rejected` is
  // given, added to it. A spec without any directive admits errors only.
  static Filter parse(std::string_view spec, std::vector<std::string>* rejected = nullptr);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level this filter admits for any target; 0 when it admits nothing.
  int max_level() const;

 private:
  struct Directive {
    std::string target;  // empty for the default directive
    int level;           // 0 = off
  };
  std::vector<Directive> directives_;  // longest target first
};

enum class ColorStyle { Auto, Always, Never };

// Reads a colour style name ("auto", "always", "never"); anything else is Auto.
ColorStyle parse_color_style(std::string_view text);

// One log line, line feed included: "[<UTC time> <LEVEL> <target>] <message>".
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point time, bool colors);

// Installs the logger for the rest of the process: records that pass `filter` go to the file
// descriptor `fd`. A later call replaces the earlier one.
void install(Filter filter, ColorStyle style, int fd = 2);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Hands every record that `write` receives from now on to `sink` instead of the destination and
// the captures: for a child process whose parent writes its records.
void relay(std::function<void(Level, std::string_view, std::string_view)> sink);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) {
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

struct Record {
  Level level;
  std::string target;
  std::string message;
};

// While alive, receives every record of every level and target, whatever the installed filter
// says; for tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // The messages of the records of one target at one level, in order.
  std::vector<std::string> messages(Level level, std::string_view target) const;

 private:
  friend void write(Level, std::string_view, std::string_view);
  std::vector<Record> records_;
};

}  // namespace corvelle::log
