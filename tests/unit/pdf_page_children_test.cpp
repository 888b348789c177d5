#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "corvelle/core/log.hpp"
#include "corvelle/pdf/isolation.hpp"
#include "corvelle/pdf/page_children.hpp"

namespace corvelle::pdf::reader {
namespace {

using std::chrono::seconds;

// A page left out counts against the time the pages left out may take for at most a page's time,
// whatever its tries took: one page never spends the time of the pages after it. Tries that took
// 40 s (one ended from outside, one at the deadline) used to spend all of the 30 s at once.
TEST(LeftOut, APageCountsForAtMostItsOwnTime) {
  const Bounds bounds{seconds(20), seconds(30)};
  const struct {
    Clock::duration took;
    Clock::duration left;
  } cases[] = {
      {seconds(5), seconds(25)},
      {seconds(20), seconds(10)},
      {seconds(40), seconds(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.took).count());
    log::Capture capture;
    LeftOut left_out(bounds);
    left_out.add(0, 3, "loaded", "reading it takes more than 20 s", c.took);
    EXPECT_EQ(left_out.left(), c.left);
    EXPECT_FALSE(left_out.spent());
  }
}

// A page is tried once more only after a child ended for a cause that may not happen again, and
// only once; a child that ended by the page's own bounds has it left out.
TEST(Tries, APageIsTriedAgainOnceAndOnlyForAnOutsideCause) {
  isolation::Ending killed;
  killed.signal = SIGKILL;
  isolation::Ending timed_out;
  timed_out.timed_out = true;
  isolation::Ending out_of_memory;
  out_of_memory.out_of_memory = true;
  Tries tries;
  EXPECT_FALSE(tries.again(timed_out));
  EXPECT_FALSE(tries.again(out_of_memory));
  EXPECT_TRUE(tries.again(killed));
  EXPECT_FALSE(tries.again(killed));
  tries.next();
  EXPECT_TRUE(tries.again(killed));
}

}  // namespace
}  // namespace corvelle::pdf::reader
