#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "corvelle/ocr/optimized_model.hpp"

namespace corvelle::ocr::optimized_model {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

class OptimizedModelKey : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvelle_key_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write("model.onnx", "graph bytes");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  fs::path source() const { return dir_ / "model.onnx"; }

  fs::path dir_;
};

constexpr Maker kMaker{"1.23.2", 3, "756e6547.49656e69"};

TEST_F(OptimizedModelKey, ChangesWithEverythingTheOptimisedGraphDependsOn) {
  const std::string base = key(source(), kMaker);
  EXPECT_THAT(base, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(key(source(), kMaker), base);
  EXPECT_EQ(key(std::string_view("graph bytes"), kMaker), base);

  EXPECT_NE(key(source(), {"1.23.3", 3, kMaker.cpu}), base);
  EXPECT_NE(key(source(), {kMaker.runtime_version, 2, kMaker.cpu}), base);
  EXPECT_NE(key(source(), {kMaker.runtime_version, 3, "756e6547.49656e68"}), base);
  write("model.onnx", "graph bytez");
  EXPECT_NE(key(source(), kMaker), base);
}

TEST_F(OptimizedModelKey, IsFoundOnlyUnderTheKeyOfItsOwnSourceAndMakerWithItsOwnBytes) {
  const std::string model_key = key(source(), kMaker);
  EXPECT_FALSE(find(source(), kMaker));

  fs::create_directories(dir_ / "optimized");
  write("optimized/scratch", "optimised graph");
  const fs::path kept = path_of(source(), model_key, digest(dir_ / "optimized/scratch"));
  fs::rename(dir_ / "optimized/scratch", kept);
  EXPECT_EQ(kept.parent_path(), dir_ / "optimized");
  EXPECT_THAT(kept.filename().string(), MatchesRegex("model-[0-9a-f]{32}-[0-9a-f]{32}\\.ort"));
  const std::optional<Kept> found = find(source(), kMaker);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, kept);
  EXPECT_EQ(found->bytes.bytes(), "optimised graph");
  EXPECT_FALSE(find(source(), {"1.24.0", 3, kMaker.cpu}));
  EXPECT_FALSE(find(dir_ / "missing.onnx", kMaker));

  // Under its key and digest but in the ONNX format that earlier builds kept.
  fs::path onnx_format = kept;
  onnx_format.replace_extension(".onnx");
  fs::rename(kept, onnx_format);
  EXPECT_FALSE(find(source(), kMaker));
  fs::rename(onnx_format, kept);

  // Damaged since it was saved: its bytes no longer match the digest in its name.
  std::ofstream(kept, std::ios::binary) << "optimised graph, damaged";
  EXPECT_FALSE(find(source(), kMaker));
  EXPECT_FALSE(find_kept(source(), model_key));
  remove_kept(source(), model_key);
  EXPECT_FALSE(fs::exists(kept));

  std::ofstream(kept, std::ios::binary) << "optimised graph";
  write("model.onnx", "another graph");
  EXPECT_FALSE(find(source(), kMaker));
}

// A file's digest is the 128-bit XXH3 of its bytes however the machine computes it, so that the
// files kept by earlier builds are still found: the value below was given by the library's
// baseline code, for a file read in several blocks with a short one at its end.
TEST_F(OptimizedModelKey, TheDigestOfAFileIsItsXxh3WhateverTheMachineComputesItWith) {
  std::string bytes(300001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 131 + i / 7);
  }
  write("blocks", bytes);
  EXPECT_EQ(digest(dir_ / "blocks"), "b073594dc61be7d4002c6740225562ce");
}

TEST(CpuSignature, IsTheSameOnEveryCoreThisProcessMayRunOn) {
  const std::string signature = cpu_signature();
  EXPECT_THAT(signature, MatchesRegex("[0-9a-f]+(\\.[0-9a-f]+){5,}"));
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) {
      continue;
    }
    std::thread([cpu, &signature] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one), 0);
      EXPECT_EQ(cpu_signature(), signature) << "on CPU " << cpu;
    }).join();
  }
}

}  // namespace
}  // namespace corvelle::ocr::optimized_model
