/*
 * Checks three record types of table parsing: HeaderInfo::create for a header taken from one line,
 * the flag that ColumnDef::create derives from a column type, and how RawRow::get_any_date chooses
 * among date cells. line_of builds the test lines from plain chunks.
 */
#include <gtest/gtest.h>

#include "corvelle/parser/table_records.hpp"

namespace corvelle::parser::table {
namespace {

// Puts each text in a 30-point box, 40 points after the previous one, all on y 10-20 of page 0.
layout::VisualLine line_of(std::vector<std::string> texts) {
  std::vector<layout::TextChunk> chunks;
  float x = 0;
  for (auto& text : texts) {
    chunks.push_back(
        layout::TextChunk{std::move(text), {x, 10, x + 30, 20}, 0, layout::ChunkKind::Other});
    x += 40;
  }
  return layout::VisualLine::create(std::move(chunks), 0);
}

TEST(HeaderInfo, SingleLineHeaderKeepsACopyOfItsLine) {
  const auto line = line_of({"DATE", "DESCRIPTION", "AMOUNT"});
  // The columns given need not cover every word; the whole line is kept, both as line and as the
  // single entry of lines.
  const auto header =
      HeaderInfo::create(4, line, {{"DATE", ColumnType::Date}, {"AMOUNT", ColumnType::Amount}});
  EXPECT_EQ(header.line_index, 4u);
  ASSERT_EQ(header.lines.size(), 1u);
  EXPECT_EQ(header.lines[0].text(), "DATE DESCRIPTION AMOUNT");
  EXPECT_EQ(header.line.text(), "DATE DESCRIPTION AMOUNT");
  EXPECT_EQ(header.columns.size(), 2u);
}

TEST(ColumnDef, FlagMarksDateTypesAndDescription) {
  const struct {
    ColumnType type;
    bool flag;
  } cases[] = {{ColumnType::Date, true},        {ColumnType::ValueDate, true},
               {ColumnType::Description, true}, {ColumnType::Balance, false},
               {ColumnType::Amount, false},     {ColumnType::Other, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(locale::to_string(c.type));
    EXPECT_EQ(ColumnDef::create(0, 10, 5, c.type).flag, c.flag);
  }
}

TEST(RawRow, AnyDateTakesTheFirstNonBlankDateCellInTypeOrder) {
  // Builds a row from cells alone; the other fields are fixed and play no part in get_any_date.
  const auto row = [](std::map<ColumnType, std::string> cells) {
    return RawRow{std::move(cells), line_of({"x"}), 0, 0, false, {}};
  };
  EXPECT_EQ(row({{ColumnType::Description, "RENT"}}).get_any_date(), std::nullopt);
  EXPECT_EQ(row({{ColumnType::ValueDate, "01/16"}, {ColumnType::PostDate, " "}}).get_any_date(),
            std::optional<std::string>("01/16"));
  // TransactionDate wins over ValueDate, and the chosen text keeps its trailing space: blankness
  // is tested, but the value is returned untrimmed.
  EXPECT_EQ(row({{ColumnType::ValueDate, "01/16"}, {ColumnType::TransactionDate, "01/15 "}})
                .get_any_date(),
            std::optional<std::string>("01/15 "));
}

}  // namespace
}  // namespace corvelle::parser::table
