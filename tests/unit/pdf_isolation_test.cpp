#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvelle/core/heap.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/pdf/isolation.hpp"

namespace corvelle::pdf::isolation {
namespace {

using ::testing::ElementsAre;

constexpr std::uint8_t kValue = 1;
constexpr std::uint8_t kAllocated = 2;
constexpr std::uint8_t kRefused = 3;

std::chrono::steady_clock::time_point in(std::chrono::milliseconds delay) {
  return std::chrono::steady_clock::now() + delay;
}

constexpr std::chrono::seconds kGenerous{60};

TEST(IsolatedChild, RecordsArriveInOrderAndItsLogIsWrittenByTheParent) {
  log::Capture capture;
  Child child([](const Sender& out) {
    out.send(kValue, Payload().u32(7).f32(2.5f).text("seven").u64(1ull << 40));
    log::warn("corvelle::test", "from the child {}", 1);
    const std::string large(3 << 20, 'x');  // more than the pipe holds at once
    out.send(kValue, Payload().text(large));
  });
  auto first = child.next(in(kGenerous));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tag, kValue);
  Cursor cursor(first->payload);
  EXPECT_EQ(cursor.u32(), 7u);
  EXPECT_EQ(cursor.f32(), 2.5f);
  EXPECT_EQ(cursor.text(), "seven");
  EXPECT_EQ(cursor.u64(), 1ull << 40);
  auto second = child.next(in(kGenerous));
  ASSERT_TRUE(second);
  EXPECT_EQ(Cursor(second->payload).text(), std::string(3 << 20, 'x'));
  EXPECT_THAT(capture.messages(log::Level::Warn, "corvelle::test"),
              ElementsAre("from the child 1"));
  EXPECT_FALSE(child.next(in(kGenerous)));
  EXPECT_FALSE(child.ending().timed_out);
  EXPECT_EQ(child.ending().signal, 0);
  EXPECT_EQ(child.ending().status, 0);
}

// An allocation refused by the data limit, then an abort, as PDFium ends when it gets no memory.
void abort_when_refused(const Sender&) {
  limit_data_growth(std::size_t{64} << 20);
  constexpr std::size_t kAsked = std::size_t{256} << 20;
  if (::mmap(nullptr, kAsked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
      MAP_FAILED) {
    std::abort();
  }
}

TEST(IsolatedChild, HowTheChildEndedIsKept) {
  const struct {
    const char* name;
    void (*body)(const Sender&);
    bool timed_out;
    int signal;
    bool failed;
    bool out_of_memory;
  } cases[] = {
      {"past its deadline",
       [](const Sender&) { std::this_thread::sleep_for(std::chrono::minutes(5)); }, true, SIGKILL,
       false, false},
      {"killed", [](const Sender&) { std::raise(SIGKILL); }, false, SIGKILL, false, false},
      {"aborted", [](const Sender&) { std::abort(); }, false, SIGABRT, false, false},
      {"threw", [](const Sender&) { throw std::runtime_error("no"); }, false, 0, true, false},
      {"out of memory", [](const Sender&) { throw std::bad_alloc(); }, false, 0, true, true},
      {"aborted when refused memory", abort_when_refused, false, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.body);
    EXPECT_FALSE(child.next(in(c.timed_out ? std::chrono::milliseconds(200) : kGenerous)));
    EXPECT_EQ(child.ending().timed_out, c.timed_out);
    EXPECT_EQ(child.ending().signal, c.signal);
    EXPECT_EQ(child.ending().status != 0, c.failed);
    EXPECT_EQ(child.ending().out_of_memory, c.out_of_memory);
  }
}

// With SIGCHLD ignored the system reaps the child itself: how it ended is unknown, and is not
// taken for an exit with status 0.
TEST(IsolatedChild, ChildReapedByTheSystemEndsUnknown) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  Child child([](const Sender&) { std::abort(); });
  const bool got = child.next(in(kGenerous)).has_value();
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_FALSE(got);
  EXPECT_EQ(child.ending().signal, 0);
  EXPECT_EQ(child.ending().status, 0);
  EXPECT_EQ(child.ending().unknown, "waitpid: No child processes");
}

// Where the process's figures come from: /proc, or a file that cannot be read (a masked /proc),
// which leaves the limit to the probe.
constexpr const char* kFigures[] = {kStatmPath, "/nonexistent/statm"};

TEST(IsolatedChild, DataGrowthPastTheLimitFailsInsideTheChildOnly) {
  for (const char* statm : kFigures) {
    SCOPED_TRACE(statm);
    // 64 MiB allowed, 256 MiB asked for: the allocation fails (or the allocator ends the child);
    // the parent goes on either way.
    Child child([statm](const Sender& out) {
      limit_data_growth(std::size_t{64} << 20, statm);
      try {
        std::vector<char> block(std::size_t{256} << 20);
        std::memset(block.data(), 1, block.size());
        out.send(kAllocated, Payload().u64(block.size()));
      } catch (const std::bad_alloc&) {
        out.send(kRefused, Payload());
      }
    });
    std::vector<std::uint8_t> tags;
    while (auto record = child.next(in(kGenerous))) {
      tags.push_back(record->tag);
    }
    EXPECT_THAT(tags, ::testing::Not(::testing::Contains(kAllocated)));
    EXPECT_FALSE(child.ending().timed_out);
    // A smaller block within the limit is allocated.
    Child within([statm](const Sender& out) {
      limit_data_growth(std::size_t{64} << 20, statm);
      std::vector<char> block(std::size_t{16} << 20);
      std::memset(block.data(), 1, block.size());
      out.send(kAllocated, Payload());
    });
    auto record = within.next(in(kGenerous));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->tag, kAllocated);
  }
}

// Memory shared with the parent counts against the child's data limit once charged: 64 MiB
// allowed, 32 MiB of them charged, so a 48 MiB block no longer fits while an 8 MiB one does.
TEST(IsolatedChild, ChargedBytesCountAgainstTheDataLimit) {
  for (const std::size_t block : {std::size_t{48} << 20, std::size_t{8} << 20}) {
    SCOPED_TRACE(block);
    Child child([block](const Sender& out) {
      limit_data_growth(std::size_t{64} << 20);
      charge_data_limit(std::size_t{32} << 20);
      try {
        std::vector<char> bytes(block);
        std::memset(bytes.data(), 1, bytes.size());
        out.send(kAllocated, Payload());
      } catch (const std::bad_alloc&) {
        out.send(kRefused, Payload());
      }
    });
    const auto record = child.next(in(kGenerous));
    const bool allocated = record && record->tag == kAllocated;
    EXPECT_EQ(allocated, block < (std::size_t{32} << 20));
  }
}

// Heap that earlier work freed is taken again before the heap grows, so it counts against the
// limit as free: with 32 MiB freed and kept below a block still in use, and 96 MiB allowed, 48 MiB
// of blocks are allocated and 112 MiB are not. The freed heap used to count as held, so that the
// work after it could take 128 MiB.
TEST(IsolatedChild, FreedHeapCountsAgainstTheLimitAsFree) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;  // from the heap, not mapped alone
  constexpr std::size_t kFreed = std::size_t{32} << 20;
  for (const std::size_t asked : {std::size_t{48} << 20, std::size_t{112} << 20}) {
    SCOPED_TRACE(asked);
    Child child([asked](const Sender& out) {
      heap::keep_freed_heap();
      std::vector<void*> freed(kFreed / kBlock);
      for (void*& block : freed) {
        block = std::malloc(kBlock);
        std::memset(block, 1, kBlock);
      }
      void* above = std::malloc(kBlock);
      std::memset(above, 1, kBlock);
      for (void* block : freed) {
        std::free(block);
      }
      limit_data_growth(std::size_t{96} << 20);
      for (std::size_t taken = 0; taken < asked; taken += kBlock) {
        void* block = std::malloc(kBlock);
        if (block == nullptr) {
          out.send(kRefused, Payload());
          return;
        }
        std::memset(block, 1, kBlock);
      }
      out.send(kAllocated, Payload());
    });
    const auto record = child.next(in(kGenerous));
    const bool allocated = record && record->tag == kAllocated;
    EXPECT_EQ(allocated, asked < (std::size_t{96} << 20));
  }
}

// What the parent tells a child arrives whole and in order; telling one that has ended fails,
// and does not end the parent.
TEST(IsolatedChild, WhatTheParentTellsArrivesInOrder) {
  Child child([](const Sender& out, const Receiver& told) {
    std::uint32_t value = 0;
    while (told.read(&value, sizeof value)) {
      out.send(kValue, Payload().u32(value * 2));
    }
  });
  for (const std::uint32_t value : {3u, 5u, 7u}) {
    ASSERT_TRUE(child.tell(&value, sizeof value));
    const auto record = child.next(in(kGenerous));
    ASSERT_TRUE(record);
    EXPECT_EQ(Cursor(record->payload).u32(), value * 2);
  }
  Child ended([](const Sender&) {});
  EXPECT_FALSE(ended.next(in(kGenerous)));
  const std::uint32_t value = 1;
  EXPECT_FALSE(ended.tell(&value, sizeof value));
}

// What a child writes into memory shared before it started, the parent copies out.
TEST(SharedBytes, WrittenByAChildAreCopiedOutByTheParent) {
  const SharedBytes shared(std::size_t{1} << 20);
  Child child([&shared](const Sender& out) {
    for (std::size_t i = 0; i < shared.capacity(); ++i) {
      shared.data()[i] = static_cast<std::uint8_t>(i % 251);
    }
    out.send(kValue, Payload());
  });
  ASSERT_TRUE(child.next(in(kGenerous)));
  std::vector<std::uint8_t> copied(shared.capacity());
  shared.copy_to(copied.data(), copied.size());
  for (std::size_t i = 0; i < copied.size(); ++i) {
    ASSERT_EQ(copied[i], i % 251) << i;
  }
}

// A limit on the size of files does not hold the shared memory: a page's pixels are far larger
// than such a limit may be. Memory that a file stood for used to fail to be made past the limit.
TEST(SharedBytes, AFileSizeLimitDoesNotHoldThem) {
  Child child([](const Sender& out) {
    const rlimit small{std::size_t{64} << 10, std::size_t{64} << 10};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const SharedBytes shared(std::size_t{1} << 20);
    std::memset(shared.data(), 7, shared.capacity());
    std::vector<std::uint8_t> copied(shared.capacity());
    shared.copy_to(copied.data(), copied.size());
    out.send(kValue, Payload().u32(copied.back()));
  });
  const auto record = child.next(in(kGenerous));
  ASSERT_TRUE(record) << "the child ended with signal " << child.ending().signal;
  EXPECT_EQ(Cursor(record->payload).u32(), 7u);
}

// VmData of /proc/self/status, in bytes: what the data limit counts.
std::uint64_t reported_data_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmData:", 0) == 0) {
      return std::stoull(line.substr(7)) * 1024;  // given in kB
    }
  }
  return 0;
}

// The probe finds the data segment /proc reports, and leaves the limit as it was. Reading /proc
// may itself map memory (a sanitizer's allocator does), so it is read on either side.
TEST(IsolatedChild, ProbedDataSegmentIsTheOneProcReports) {
  Child child([](const Sender& out) {
    rlimit before{};
    ::getrlimit(RLIMIT_DATA, &before);
    const std::uint64_t reported_before = reported_data_bytes();
    const auto probed = probe_data_segment();
    const std::uint64_t reported_after = reported_data_bytes();
    rlimit after{};
    ::getrlimit(RLIMIT_DATA, &after);
    out.send(kValue, Payload()
                         .u32(probed ? 1 : 0)
                         .u64(probed.value_or(0))
                         .u64(reported_before)
                         .u64(reported_after)
                         .u32(before.rlim_cur == after.rlim_cur ? 1 : 0));
  });
  const auto record = child.next(in(kGenerous));
  ASSERT_TRUE(record);
  Cursor cursor(record->payload);
  EXPECT_EQ(cursor.u32(), 1u);
  const std::uint64_t probed = cursor.u64();
  const std::uint64_t reported_before = cursor.u64();
  const std::uint64_t reported_after = cursor.u64();
  EXPECT_GT(reported_before, 0u);
  EXPECT_LE(reported_before, probed);
  EXPECT_LE(probed, reported_after);
  EXPECT_LT(reported_after - reported_before, std::uint64_t{1} << 20);
  EXPECT_EQ(cursor.u32(), 1u);
}

}  // namespace
}  // namespace corvelle::pdf::isolation
