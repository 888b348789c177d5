/*
 * Implements the error type's context chain and prints it: context wraps an error in a new
 * message, and format_error_report lists the message followed by its causes. fatal handles
 * internal errors by writing a message and ending the process at once.
 */
#include "corvelle/core/error.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace corvelle {

Error::Error(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {}

// The new message goes on top; the old message becomes the first cause, followed by the old
// causes, so causes run from the outermost to the innermost.
Error Error::context(std::string message) const {
  std::vector<std::string> causes;
  causes.reserve(causes_.size() + 1);
  causes.push_back(message_);
  causes.insert(causes.end(), causes_.begin(), causes_.end());
  return Error(std::move(message), std::move(causes));
}

namespace {

// Appends `text` after `prefix`, starting each further line under the first character of text.
void append_indented(std::string& out, std::string_view prefix, std::string_view text) {
  out += prefix;
  const std::string continuation(prefix.size(), ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') {
      out += continuation;
    }
  }
  out += '\n';
}

}  // namespace

// One cause is indented four spaces; several are numbered from 0 in a five-wide right-aligned
// field, e.g. "    0: ". Multi-line causes stay aligned under their first line.
std::string format_error_report(const Error& error) {
  std::string out = "Error: " + error.message() + "\n";
  const auto& causes = error.causes();
  if (causes.empty()) {
    return out;
  }
  out += "\nCaused by:\n";
  if (causes.size() == 1) {
    append_indented(out, "    ", causes.front());
    return out;
  }
  for (std::size_t i = 0; i < causes.size(); ++i) {
    append_indented(out, fmt::format("{:>5}: ", i), causes[i]);
  }
  return out;
}

// Flushes standard output first so earlier output is not lost or reordered. _Exit then ends with
// status 101 without running destructors or exit handlers.
void fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "corvelle: internal error: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace corvelle
