#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

// The fixture statements' ground truth, written by their generator, and the differences the
// parser's rules make on purpose.
namespace corvelle::testing::truth {

inline const std::filesystem::path kStatements =
    std::filesystem::path(CORVELLE_SOURCE_DIR) / "tests/fixtures/statements";

// One transaction as the ground truth records it, all fields as text.
struct Row {
  std::string date;
  std::string description;
  std::string amount;
  std::string balance;  // empty when the line shows none
  std::string type;
  std::uint32_t page = 0;

  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.date << " | " << row.description << " | " << row.amount << " | "
               << row.balance << " | " << row.type << " | " << row.page;
  }
};

inline nlohmann::json ground_truth(const std::string& fixture) {
  std::ifstream in(kStatements / (fixture + ".expected.json"));
  return nlohmann::json::parse(in);
}

inline std::vector<Row> expected_rows(const nlohmann::json& truth) {
  std::vector<Row> rows;
  for (const auto& t : truth.at("transactions")) {
    rows.push_back({t.at("date").get<std::string>(), t.at("description").get<std::string>(),
                    t.at("amount").get<std::string>(), t.value("balance", std::string()),
                    t.at("type").get<std::string>(), t.at("page").get<std::uint32_t>()});
  }
  return rows;
}

// A description the parser reads differently from the generator's record, as its rules say.
struct KnownDifference {
  std::string fixture;
  std::size_t index;  // in the expected list
  std::string description;
  std::string reason;
};

// The card's header line names "Date" twice (sale and post date). Each header keyword takes the
// first cell equal to it, so both take the sale-date cell and merge into one date column; the
// post-date cells then fall inside the Description column.
inline const std::string kPostDateInDescription =
    "both Date headings take the sale-date cell; the post date reads into the description";

inline const std::vector<KnownDifference> kKnownDifferences = {
    {"en_us_credit_card", 0, "01/16 PAYMENT THANK YOU", kPostDateInDescription},
    {"en_us_credit_card", 1, "01/17 MAPLE FORD CO-OP MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 2, "01/19 GREEN MOUNTAIN AIR 0193384512270 BURLINGTON VT TO DENVER CO",
     kPostDateInDescription},
    {"en_us_credit_card", 3, "01/22 SUMMIT PEAK LODGE BRECKENRIDGE CO", kPostDateInDescription},
    {"en_us_credit_card", 4, "01/23 ALPINE RENTALS BRECKENRIDGE CO", kPostDateInDescription},
    {"en_us_credit_card", 5, "01/26 SUMMIT PEAK LODGE BRECKENRIDGE CO", kPostDateInDescription},
    {"en_us_credit_card", 6, "01/27 STREAMLINE MEDIA 800-555-0147 CA", kPostDateInDescription},
    {"en_us_credit_card", 7, "01/31 ORCHARD HILL VETERINARY MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 8, "02/03 KESTREL HARDWARE MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 9, "02/07 MAPLE FORD CO-OP MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 10, "02/10 RIVERBEND PIZZERIA MAPLE FORD VT", kPostDateInDescription},
    {"en_us_credit_card", 11, "02/13 GREEN MOUNTAIN FUEL MAPLE FORD VT", kPostDateInDescription},
};

}  // namespace corvelle::testing::truth
