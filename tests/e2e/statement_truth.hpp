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

// The rows of a fixture's truth that print a date no calendar has, as the warnings that leave them
// out read: "Row <row> on page <page> left out: date '<date>' is not ... (amount <amount>)".
inline std::vector<std::string> left_out_warnings(const nlohmann::json& truth) {
  std::vector<std::string> warnings;
  for (const auto& row : truth.at("left_out")) {
    const std::string why =
        row.at("month_lacks_day").get<bool>()
            ? "is not a valid date"
            : "is not a date in the formats of " + truth.at("locale").get<std::string>();
    warnings.push_back("Row " + std::to_string(row.at("row").get<std::uint32_t>()) + " on page " +
                       std::to_string(row.at("page").get<std::uint32_t>()) + " left out: date '" +
                       row.at("date").get<std::string>() + "' " + why + " (amount " +
                       row.at("amount").get<std::string>() + ")");
  }
  return warnings;
}

// The row of each transaction of a fixture's truth that records them, in order.
inline std::vector<std::uint32_t> expected_row_numbers(const nlohmann::json& truth) {
  std::vector<std::uint32_t> rows;
  for (const auto& t : truth.at("transactions")) {
    rows.push_back(t.at("row").get<std::uint32_t>());
  }
  return rows;
}

// The fixtures some of whose rows print a date no calendar has.
inline const std::vector<std::string> kImpossibleDateFixtures = {
    "de_de_impossible_dates", "fr_fr_impossible_dates", "en_gb_impossible_dates"};

// A heading whose parentheses name neither a side nor a currency ("Amount(FX)", "Amount(VAT)")
// names no column, so the amounts printed under it are read with the description beside them.
inline constexpr const char* kNoColumn =
    "a heading naming no column leaves what it heads to the description";

// A description the parser reads differently from the generator's record, as its rules say.
struct KnownDifference {
  std::string fixture;
  std::size_t index;  // in the expected list
  std::string description;
  std::string reason;
};

// A difference the parser's rules make on purpose, listed with its reason; every other
// transaction of every fixture statement reads as its generator recorded it.
inline const std::vector<KnownDifference> kKnownDifferences = {
    {"en_gb_card_fx", 1, "MERCADO DA RIBEIRA LISBOA 42.60", kNoColumn},
    {"en_gb_card_fx", 2, "CARRIS TRAM 28 LISBOA 9.00", kNoColumn},
    {"en_gb_vat_sides", 0, "CARD HALLOWAY OFFICE SUPPLIES 8.13", kNoColumn},
    {"en_gb_vat_sides", 2, "DD BRINDLE TELECOM 6.40", kNoColumn},
    {"en_gb_vat_sides", 3, "CARD COPPERGATE PRINTERS 21.50", kNoColumn},
};

}  // namespace corvelle::testing::truth
