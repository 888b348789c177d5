#pragma once

#include <fmt/format.h>

#include <utility>

#include "corvelle/core/error.hpp"

namespace corvelle {

// Converts between integer types, ending the program when the value does not fit: every
// narrowing or sign-changing integer conversion goes through here.
template <class To, class From>
constexpr To int_cast(From value) {
  if (!std::in_range<To>(value)) {
    fatal(fmt::format("integer {} does not fit the target type", value));
  }
  return static_cast<To>(value);
}

}  // namespace corvelle
