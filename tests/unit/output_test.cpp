/*
 * Checks the renderers and the file writer. render_json and render_csv turn statement data into
 * text that is compared byte for byte. write_file puts a document at a path; it is tested on a
 * deleted file reached through its descriptor and on names as long as the system allows. The
 * WriteFile fixture gives each test its own emptied directory, so leftover entries can be counted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "corvelle/core/error.hpp"
#include "corvelle/core/file.hpp"
#include "corvelle/output/csv.hpp"
#include "corvelle/output/file.hpp"
#include "corvelle/output/json.hpp"

namespace corvelle::output {
namespace {

using transaction::Account;
using transaction::StatementData;
using transaction::Transaction;
using transaction::TransactionType;

// Every transaction shares the date 2024-01-05, page 12 and row_index 3. The type follows the
// amount's sign, and "-0.00" is expected as a credit.
Transaction make_transaction(std::string description, const char* amount,
                             std::optional<const char*> balance = std::nullopt) {
  // The renderers are expected to keep the parsed text form, so "-0.00" and "1234.5" come out with
  // their own digits.
  const Decimal value = Decimal::parse(amount);
  return Transaction{*Date::from_ymd(2024, 1, 5),
                     std::move(description),
                     value,
                     balance ? std::optional(Decimal::parse(*balance)) : std::nullopt,
                     value.is_negative() ? TransactionType::Debit : TransactionType::Credit,
                     12,
                     3,
                     {2, 3}};
}

StatementData full_document() {
  StatementData document;
  document.metadata.bank_id = "amex_credit";
  document.metadata.bank_name = "American Express";
  document.metadata.period_start = "January 1, 2024";
  document.metadata.period_end = "January 31, 2024";
  document.metadata.total_pages = 2;
  Account account{"unknown", "", std::nullopt, Decimal::parse("10.00"), {}};
  account.transactions.push_back(
      make_transaction("COFFEE \"SHOP\"\tNo.\u00a01/2", "-4.50", "95.50"));
  account.transactions.push_back(make_transaction("Zahlung 交易 \x01\x7f", "-0.00"));
  document.accounts.push_back(std::move(account));
  // This account has no ending balance and no transactions. JSON therefore omits the balance key
  // but keeps an empty transactions array.
  document.accounts.push_back(Account{"savings", "1234", std::nullopt, std::nullopt, {}});
  return document;
}

// One account holding one transaction of amount 1 with `description`.
StatementData one_transaction_document(std::string description) {
  StatementData document;
  Account account;
  account.transactions.push_back(make_transaction(std::move(description), "1"));
  document.accounts.push_back(std::move(account));
  return document;
}

TEST(RenderJson, WritesTheWholeDocumentByteForByte) {
  // Empty metadata strings other than currency are left out, and an absent balance drops its key.
  // An empty account number is still written.
  EXPECT_EQ(render_json(full_document()),
            R"({
  "metadata": {
    "bank_id": "amex_credit",
    "bank_name": "American Express",
    "period_start": "January 1, 2024",
    "period_end": "January 31, 2024",
    "currency": "",
    "total_pages": 2
  },
  "accounts": [
    {
      "account_type": "unknown",
      "account_number": "",
      "ending_balance": "10.00",
      "transactions": [
        {
          "date": "2024-01-05",
          "description": "COFFEE \"SHOP\"\tNo. 1/2",
          "amount": "-4.50",
          "balance": "95.50",
          "type": "debit",
          "page": 12,
          "row_index": 3
        },
        {
          "date": "2024-01-05",
          "description": "Zahlung 交易 \u0001)"
            "\x7f"
            R"(",
          "amount": "-0.00",
          "type": "credit",
          "page": 12,
          "row_index": 3
        }
      ]
    },
    {
      "account_type": "savings",
      "account_number": "1234",
      "transactions": []
    }
  ]
})");
}

TEST(RenderJson, EmptyDocumentHasOnlyCurrencyPagesAndAnEmptyAccountList) {
  // With empty metadata only currency and total_pages are written.
  EXPECT_EQ(render_json(StatementData{}),
            "{\n  \"metadata\": {\n    \"currency\": \"\",\n    \"total_pages\": 0\n  },\n"
            "  \"accounts\": []\n}");
}

TEST(RenderJson, EscapesControlCharactersAndNothingElse) {
  const std::string json = render_json(one_transaction_document("a\b\f\n\r\\/\x1f\u00e9"));
  EXPECT_NE(json.find(R"("description": "a\b\f\n\r\\/\u001fé",)"), std::string::npos) << json;
}

TEST(RenderJson, TextThatIsNotUtf8IsAnError) {
  StatementData document;
  // A lone 0xE9 byte is not valid UTF-8.
  document.metadata.bank_name = "caf\xe9";
  EXPECT_THROW(render_json(document), Error);
}

TEST(RenderCsv, FlattensAccountsAndQuotesOnlyWhereNeeded) {
  StatementData document = full_document();
  Account other{"checking", "99 01", std::nullopt, std::nullopt, {}};
  other.transactions.push_back(make_transaction(" two, \"quoted\"\nlines ", "1234.5", "0"));
  other.transactions.push_back(make_transaction("", "7"));
  document.accounts.push_back(std::move(other));
  // There is one row per transaction, each repeating its account's number and type. A missing
  // balance is an empty field, and the last row has no trailing newline.
  EXPECT_EQ(render_csv(document),
            "account_number,account_type,date,description,amount,balance,type,page,row_index\n"
            ",unknown,2024-01-05,\"COFFEE \"\"SHOP\"\"\tNo.\u00a01/2\",-4.50,95.50,debit,12,3\n"
            ",unknown,2024-01-05,Zahlung 交易 \x01\x7f,-0.00,,credit,12,3\n"
            "99 01,checking,2024-01-05,\" two, \"\"quoted\"\"\nlines \",1234.5,0,credit,12,3\n"
            "99 01,checking,2024-01-05,,7,,credit,12,3");
}

TEST(RenderCsv, EmptyDocumentIsTheHeaderAlone) {
  EXPECT_EQ(render_csv(StatementData{}),
            "account_number,account_type,date,description,amount,balance,type,page,row_index");
}

TEST(RenderCsv, CarriageReturnForcesQuoting) {
  const std::string csv = render_csv(one_transaction_document("a\rb"));
  // A carriage return alone is enough to quote the field.
  EXPECT_EQ(csv.substr(csv.find('\n') + 1), ",,2024-01-05,\"a\rb\",1,,credit,12,3");
}

TEST(RenderCsv, TextThatASpreadsheetWouldRunGetsAQuoteInFront) {
  const struct {
    const char* description;
    const char* field;  // the description as written
  } cases[] = {
      {"=HYPERLINK(\"http://example.test/x\",\"Refund\")",
       "\"'=HYPERLINK(\"\"http://example.test/x\"\",\"\"Refund\"\")\""},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"+49 30 1234", "'+49 30 1234"},
      {"-12.50 REFUND", "'-12.50 REFUND"},
      {"\tTAB", "'\tTAB"},
      {"\rCR", "\"'\rCR\""},
      {"-", "'-"},
      // Only the first character counts.
      {" =SUM(A1)", " =SUM(A1)"},
      {"A=B", "A=B"},
      {"", ""},
  };
  // A leading =, @, +, -, tab or carriage return gets an apostrophe in front. Quoting is then
  // applied to the guarded text, as "\rCR" shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string csv = render_csv(one_transaction_document(c.description));
    EXPECT_EQ(csv.substr(csv.find('\n') + 1),
              std::string(",,2024-01-05,") + c.field + ",1,,credit,12,3");
  }
}

TEST(RenderCsv, AccountTextsAreGuardedAndNumbersKeepTheirSign) {
  StatementData document;
  // "-0042" is guarded as text even though it looks like a number.
  Account account{"=cmd|' /C calc'!A0", "-0042", std::nullopt, std::nullopt, {}};
  account.transactions.push_back(make_transaction("REFUND", "-12.50", "-3.00"));
  document.accounts.push_back(std::move(account));
  const std::string csv = render_csv(document);
  // Amount and balance are numbers and keep their sign; the account's texts are guarded.
  EXPECT_EQ(csv.substr(csv.find('\n') + 1),
            "'-0042,'=cmd|' /C calc'!A0,2024-01-05,REFUND,-12.50,-3.00,debit,12,3");
}

namespace fs = std::filesystem;

// Descriptors that are no stream: the files written here are never standard output or error.
constexpr std::array<int, 2> kNoStreams = {-1, -1};

class WriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and the test name, so separate tests and concurrent runs get
    // separate directories.
    dir_ = fs::temp_directory_path() /
           ("corvelle_output_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Cleared first in case an earlier run with the same pid and test left files behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts directory entries, which proves no temporary file is left behind.
  std::ptrdiff_t entries() const {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  }

  fs::path dir_;
};

// The system reaches a deleted file by its descriptor's link, though the link's text names
// nothing: the file itself is written, and no file is made under that text.
TEST_F(WriteFile, ADeletedFileReachedByItsDescriptorIsWrittenInPlace) {
  const fs::path path = dir_ / "gone.json";
  // Opened read-write, so the test can still read back through this descriptor after the path is
  // unlinked.
  const file::Descriptor held(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(held.get(), 0);
  file::write_all(held.get(), "the earlier, longer document");
  fs::remove(path);
  write_file("/proc/self/fd/" + std::to_string(held.get()), "new", kNoStreams);
  std::string content(64, '\0');
  // pread reads from offset 0 whatever the descriptor's position, which the earlier write left at
  // its end. The count shows "new" replaced the longer text rather than overwriting only its
  // start.
  const ssize_t count = ::pread(held.get(), content.data(), content.size(), 0);
  ASSERT_GE(count, 0);
  content.resize(static_cast<std::size_t>(count));
  EXPECT_EQ(content, "new");
  // Nothing is created in the directory, neither under the unlinked name nor as a temporary file.
  EXPECT_EQ(entries(), 0);
}

// The temporary file beside the target has a longer name than the target's; a target whose name
// is as long as the system allows still gets its file, new or over an earlier one.
TEST_F(WriteFile, ANameAsLongAsTheSystemAllowsIsWritten) {
  for (const std::size_t length : {std::size_t{250}, std::size_t{255}}) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (earlier ? " bytes, over a file" : " bytes, new"));
      // The five bytes subtracted are ".json", so the whole file name is exactly length bytes.
      const fs::path target = dir_ / (std::string(length - 5, 'n') + ".json");
      if (earlier) {
        std::ofstream(target) << "earlier";
      }
      write_file(target, "document", kNoStreams);
      EXPECT_EQ(read(target), "document");
      // A single entry means the temporary file beside the target is gone.
      EXPECT_EQ(entries(), 1);
      // Removed so the next round starts again from an empty directory.
      fs::remove(target);
    }
  }
}

}  // namespace
}  // namespace corvelle::output
