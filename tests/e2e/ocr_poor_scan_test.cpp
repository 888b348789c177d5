#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.hpp"

namespace corvelle {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path kScans =
    std::filesystem::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/scans";

std::string magnitude(const std::string& amount) {
  return amount.starts_with('-') ? amount.substr(1) : amount;
}

// A poor scan of the German statement: OCR reads several decimal commas as points ("3.412.77"),
// which the amount parser, dropping every other mark, would read as hundredfold amounts. Every row
// must come out at its printed size, and the log must say where a separator was read back. (The
// sign is not what this scan tests: OCR may lose a faint minus.)
TEST(PoorScan, ReadsNoAmountLargerThanPrinted) {
  const auto result = testing_support::run_process(
      CORVELLE_BINARY, {"-i", (kScans / "de_de_girokonto_poor_scan.pdf").string()},
      {{"CORVELLE_LOG", "warn"},
       {"PDFIUM_LIB_PATH", std::nullopt},
       {"PPOCR_MODEL_DIR", std::nullopt},
       {"ORT_DYLIB_PATH", std::nullopt}},
      CORVELLE_SOURCE_DIR);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.err,
              HasSubstr("WARN  corvelle::parser::ocr_amounts] Amount '3.412.77' on page 1 read as "
                        "'3.412,77': its decimal separator was misread"));

  std::ifstream in(kScans / "de_de_girokonto_poor_scan.expected.json");
  const auto printed = nlohmann::json::parse(in).at("transactions");
  const auto document = nlohmann::json::parse(result.out);
  std::vector<nlohmann::json> read;
  for (const auto& account : document.at("accounts")) {
    for (const auto& t : account.at("transactions")) {
      read.push_back(t);
    }
  }
  ASSERT_EQ(read.size(), printed.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(printed[i].at("description").get<std::string>());
    EXPECT_EQ(read[i].at("date"), printed[i].at("date"));
    EXPECT_EQ(magnitude(read[i].at("amount").get<std::string>()),
              magnitude(printed[i].at("amount").get<std::string>()));
    EXPECT_EQ(read[i].value("balance", ""), printed[i].value("balance", ""));
  }
}

}  // namespace
}  // namespace corvelle
