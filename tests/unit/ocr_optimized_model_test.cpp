#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvelle/ocr/optimized_model.hpp"

namespace corvelle::ocr::optimized_model {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using ::testing::Optional;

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

  EXPECT_NE(key(source(), {"1.23.3", 3, kMaker.cpu}), base);
  EXPECT_NE(key(source(), {kMaker.runtime_version, 2, kMaker.cpu}), base);
  EXPECT_NE(key(source(), {kMaker.runtime_version, 3, "756e6547.49656e68"}), base);
  write("model.onnx", "graph bytez");
  EXPECT_NE(key(source(), kMaker), base);
}

TEST_F(OptimizedModelKey, IsFoundOnlyUnderTheKeyOfItsOwnSourceAndMaker) {
  const fs::path kept = path_of(source(), key(source(), kMaker));
  EXPECT_EQ(kept.parent_path(), dir_ / "optimized");
  EXPECT_THAT(kept.filename().string(), MatchesRegex("model-[0-9a-f]{32}\\.onnx"));
  EXPECT_EQ(find(source(), kMaker), std::nullopt);

  fs::create_directories(kept.parent_path());
  std::ofstream(kept, std::ios::binary) << "optimised graph";
  EXPECT_THAT(find(source(), kMaker), Optional(kept));
  EXPECT_EQ(find(source(), {"1.24.0", 3, kMaker.cpu}), std::nullopt);
  write("model.onnx", "another graph");
  EXPECT_EQ(find(source(), kMaker), std::nullopt);
  EXPECT_EQ(find(dir_ / "missing.onnx", kMaker), std::nullopt);
}

TEST(CpuSignature, IsTheSameEachTime) {
  const std::string signature = cpu_signature();
  EXPECT_EQ(cpu_signature(), signature);
  EXPECT_THAT(signature, MatchesRegex("[0-9a-f]+(\\.[0-9a-f]+){5,}"));
}

}  // namespace
}  // namespace corvelle::ocr::optimized_model
