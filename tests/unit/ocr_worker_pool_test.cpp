/*
 * Checks how requested_worker_count reads a worker count from text. Only plain decimal digits are
 * accepted, and zero, any sign, space or other character give none. Positive values are capped at
 * the hardware thread count, even those too large for an int.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "corvelle/ocr/worker_pool.hpp"

namespace corvelle::ocr {
namespace {

TEST(RequestedWorkerCount, TakesAPositiveNumberUpToTheHardwareThreads) {
  constexpr int kHardwareThreads = 8;
  struct Case {
    std::string_view value;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"1", 1},
      {"3", 3},
      {"08", 8},
      {"8", 8},
      {"9", 8},
      {"1000000", 8},
      {"2147483648", 8},
      {"99999999999999999999999999", 8},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2x", std::nullopt},
      {"", std::nullopt},
      {"many", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(requested_worker_count(c.value, kHardwareThreads), c.expected);
  }
}

}  // namespace
}  // namespace corvelle::ocr
