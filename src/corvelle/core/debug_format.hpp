#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The debug form of values in log messages: texts quoted and escaped, optional values as
// Some(...) or None, lists in square brackets, floats with at least one fraction digit.
// Enumerations give their own `debug` overload beside their declaration.
namespace corvelle {

std::string debug(std::string_view text);
inline std::string debug(const std::string& text) {
  return debug(std::string_view(text));
}
inline std::string debug(const char* text) {
  return debug(std::string_view(text));
}
std::string debug(float value);
std::string debug(double value);
std::string debug(bool value);

template <class T>
std::string debug(const std::optional<T>& value) {
  return value ? "Some(" + debug(*value) + ")" : "None";
}

template <class T>
std::string debug(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += debug(values[i]);
  }
  return out + "]";
}

}  // namespace corvelle
