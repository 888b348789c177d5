#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle {

// A failure: its message and the chain of causes beneath it, outermost first. Fallible
// operations throw it; a layer that knows more wraps it with `context`; only the program entry
// reports it.
class Error : public std::exception {
 public:
  explicit Error(std::string message, std::vector<std::string> causes = {});

  const std::string& message() const noexcept { return message_; }
  const std::vector<std::string>& causes() const noexcept { return causes_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // A new error with `message` whose causes are this error's message and then its causes.
  Error context(std::string message) const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// The report of an error that ends the run: "Error: ", the message, the numbered or indented
// causes, and a final line feed.
std::string format_error_report(const Error& error);

// Reports a broken invariant of the program on standard error and ends the process with status
// 101. Never used for bad input.
[[noreturn]] void fatal(std::string_view message);

}  // namespace corvelle
