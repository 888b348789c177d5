/*
 * Tests the layout builder, which turns a page's positioned characters into text chunks and then
 * chunks into visual lines. build_chunks_from_chars drops characters turned more than ten degrees
 * from horizontal. It groups the rest into rows by their centres, measured against each row's
 * first character, and splits the rows into runs at gaps wider than half the median width.
 * chars_to_chunk turns each run into a chunk. merge_date_fragments joins neighbouring day, month
 * and year chunks that sit on one line, and cluster_chunks_to_lines groups chunks into lines by
 * vertical centre. Log output is checked through log::Capture under the builder's target.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/layout/builder.hpp"

namespace corvelle::layout::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kTarget = "corvelle::layout::builder";
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A missing angle is not the same as 0 to the builder: the space tests below depend on that
// difference.
pdf::CharBox char_at(char32_t ch, float x0, float y0, float x1, float y1,
                     std::optional<float> angle = std::nullopt) {
  return pdf::CharBox{ch, x0, y0, x1, y1, angle};
}

// Characters of `text` side by side from `x`, each `width` wide, between `top` and `bottom`.
std::vector<pdf::CharBox> word(std::u32string_view text, float x, float top, float bottom,
                               float width = 6) {
  std::vector<pdf::CharBox> chars;
  // The boxes touch edge to edge, so the gap between neighbours is 0.
  for (char32_t ch : text) {
    chars.push_back(char_at(ch, x, top, x + width, bottom));
    x += width;
  }
  return chars;
}

pdf::PageModel page_of(std::vector<pdf::CharBox> chars) {
  pdf::PageModel page;
  page.chars = std::move(chars);
  page.width = 612;
  page.height = 792;
  return page;
}

std::vector<std::string> texts(const std::vector<TextChunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& chunk : chunks) {
    out.push_back(chunk.text);
  }
  return out;
}

TextChunk chunk(std::string text, float x0, float y0, float x1, float y1) {
  // Chunks made here are on page 0 and of kind Other unless a test changes them.
  return TextChunk{std::move(text), BoundingBox{x0, y0, x1, y1}, 0, ChunkKind::Other};
}

std::vector<std::string> line_texts(const std::vector<VisualLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    // VisualLine::text joins its chunks' texts with single spaces, as the "a b" expectations below
    // show.
    out.push_back(line.text());
  }
  return out;
}

TEST(BuildChunksFromChars, CharactersTurnedMoreThanTenDegreesFromHorizontalAreLeftOut) {
  // Vertical text, and diagonal watermarks such as one at 30 or 330 degrees, are dropped; text
  // within 10 degrees of upright or upside down stays.
  const struct {
    std::optional<float> angle;
    bool kept;
  } cases[] = {
      {90.0f, false},       {-90.0f, false}, {270.0f, false}, {450.0f, false}, {85.0f, false},
      {279.9f, false},      {80.0f, false},  {100.0f, false}, {30.0f, false},  {330.0f, false},
      {-30.0f, false},      {10.5f, false},  {349.5f, false}, {169.5f, false}, {190.5f, false},
      {10.0f, true},        {350.0f, true},  {-10.0f, true},  {370.0f, true},  {170.0f, true},
      {190.0f, true},       {180.0f, true},  {-180.0f, true}, {0.0f, true},    {kNan, true},
      {std::nullopt, true},
  };
  // Angles are taken modulo 360, so 450 acts as 90 and -10 as 350. The limit of 10 degrees is
  // inclusive around both 0 and 180: 10, 170 and 190 stay, while 10.5, 169.5 and 190.5 go. NaN and
  // a missing angle are both kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle ? std::to_string(*c.angle) : "none");
    // Each case has a single 'A': a kept character makes one chunk and a dropped one leaves none.
    const auto chunks = build_chunks_from_chars(page_of({char_at(U'A', 1, 2, 7, 12, c.angle)}));
    EXPECT_EQ(chunks.size(), c.kept ? 1u : 0u);
  }
}

TEST(BuildChunksFromChars, AllVerticalPageGivesNoChunksAndSaysSo) {
  log::Capture capture;
  pdf::PageModel page =
      page_of({char_at(U'é', 1, 2, 7, 12, 90.0f), char_at(U'B', 1, 12, 7, 22, -90.0f)});
  page.page_index = 4;
  EXPECT_THAT(build_chunks_from_chars(page), IsEmpty());
  // Each dropped character is traced with its x0 and y0 to one decimal and its angle as given, so
  // -90 is not normalised. page_index is zero-based but the summary counts from one, so index 4
  // prints Page 5.
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Filtered rotated char 'é' at (1.0, 2.0), angle=90.0°",
                          "Filtered rotated char 'B' at (1.0, 12.0), angle=-90.0°",
                          "Page 5: merged 2 chars into 0 chunks"));
}

TEST(BuildChunksFromChars, SpaceEndingALeftOutRunIsLeftOutWithIt) {
  // A watermark letter at 30 degrees, then the upright space PDFium adds after it, which lands
  // inside the word below; a later space that follows upright text stays.
  std::vector<pdf::CharBox> chars = {char_at(U'E', 20, -20, 70, 40, 30.0f),
                                     char_at(U' ', 18, 10, 18, 10)};
  for (auto c : word(U"NORTH", 0, 5, 15)) {
    chars.push_back(c);
  }
  chars.push_back(char_at(U' ', 30, 5, 32, 15));
  for (auto c : word(U"WIND", 32, 5, 15)) {
    chars.push_back(c);
  }
  // The space that follows the turned 'E' has a zero-size box at x 18, inside NORTH's span, and it
  // is dropped along with the 'E'. The space at 30 follows upright text and becomes the single
  // space in the result.
  EXPECT_THAT(texts(build_chunks_from_chars(page_of(std::move(chars)))), ElementsAre("NORTH WIND"));
}

TEST(BuildChunksFromChars, OnlyTheSpacePdfiumAddsAfterALeftOutRunGoesWithIt) {
  // "Date", a vertical margin letter, then a space of the document's own (upright, with an angle)
  // and "Amount": that space is a real one and keeps the two words in one chunk. The space PDFium
  // adds after such a run has no angle and is left out.
  const struct {
    std::optional<float> space_angle;
    std::vector<std::string> chunks;
  } cases[] = {
      {0.0f, {"Date Amount"}},
      {std::nullopt, {"Date", "Amount"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.space_angle ? "document's space" : "PDFium's space");
    // All widths are 5, so the gap limit is 2.5. Date ends at 20 and Amount starts at 23. If the
    // space at 20 to 23 is kept, both gaps are 0 and one chunk results. If it is dropped, the
    // 3-point gap is over 2.5 and splits the words.
    std::vector<pdf::CharBox> chars = word(U"Date", 0, 5, 15, 5);
    chars.push_back(char_at(U'X', 200, 300, 210, 306, 90.0f));
    chars.push_back(char_at(U' ', 20, 5, 23, 15, c.space_angle));
    for (auto ch : word(U"Amount", 23, 5, 15, 5)) {
      chars.push_back(ch);
    }
    EXPECT_EQ(texts(build_chunks_from_chars(page_of(std::move(chars)))), c.chunks);
  }
}

TEST(BuildChunksFromChars, PageMostlyTurnedAwayFromHorizontalIsNamedInAWarning) {
  // Text running up the page as displayed (a page stored turned, or set vertically) gives no
  // rows; when it is most of the page that must not pass without a word.
  const struct {
    std::size_t turned;
    std::size_t upright;
    std::vector<std::string> warnings;
  } cases[] = {
      {3, 2, {"Page 7: 3 of its 5 characters are turned away from horizontal and left out"}},
      {40, 0, {"Page 7: 40 of its 40 characters are turned away from horizontal and left out"}},
      {2, 2, {}},
      {1, 30, {}},
      {0, 10, {}},
  };
  // A warning appears only when the turned characters are more than half of the page's characters:
  // 3 of 5 warns, and 2 of 4 does not. page_index 6 prints as Page 7.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turned << " turned, " << c.upright << " upright");
    std::vector<pdf::CharBox> chars;
    for (std::size_t i = 0; i < c.turned; ++i) {
      // The turned characters are stacked 6 apart down the page at x 300, away from the upright
      // row.
      const float y = 100.0f + 6.0f * static_cast<float>(i);
      chars.push_back(char_at(U'V', 300, y, 310, y + 6, 90.0f));
    }
    for (std::size_t i = 0; i < c.upright; ++i) {
      const float x = 6.0f * static_cast<float>(i);
      chars.push_back(char_at(U'H', x, 5, x + 6, 15, 0.0f));
    }
    pdf::PageModel page = page_of(std::move(chars));
    page.page_index = 6;
    log::Capture capture;
    build_chunks_from_chars(page);
    EXPECT_EQ(capture.messages(log::Level::Warn, kTarget), c.warnings);
  }
}

TEST(BuildChunksFromChars, RowToleranceIsStrictAgainstTheRowsFirstCharacter) {
  // Height 10 everywhere: the rows take characters less than 6 from their first centre.
  const struct {
    float second_top;
    std::vector<std::string> chunks;
  } cases[] = {
      {10.9f, {"AB"}},      // centre 15.9, 5.9 away
      {11.0f, {"A", "B"}},  // centre 16, 6 away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_top);
    // A's centre is 10 and the tolerance is 0.6 of height 10, that is 6. With its top at 10.9, B's
    // centre is 15.9, which is 5.9 away, so B joins. With its top at 11 the distance is exactly 6,
    // so B opens a new row and makes its own chunk.
    const auto chunks = build_chunks_from_chars(page_of(
        {char_at(U'A', 0, 5, 5, 15), char_at(U'B', 5, c.second_top, 10, c.second_top + 10)}));
    EXPECT_EQ(texts(chunks), c.chunks);
  }
}

TEST(BuildChunksFromChars, RowsDoNotFollowADriftingBaseline) {
  // Each character is 4 below the one before: near its neighbour, but the third is 8 from the
  // first and opens a row of its own.
  const auto chunks = build_chunks_from_chars(page_of(
      {char_at(U'A', 0, 0, 5, 10), char_at(U'B', 5, 4, 10, 14), char_at(U'C', 10, 8, 15, 18)}));
  // Centres are 5, 9 and 13 with a tolerance of 6. B is 4 from A, but C is measured against A, not
  // B, and is 8 away.
  EXPECT_THAT(texts(chunks), ElementsAre("AB", "C"));
}

TEST(BuildChunksFromChars, GapThresholdIsStrict) {
  // Median width 6: characters further apart than 3 start a new run.
  const struct {
    float second_x0;
    std::vector<std::string> chunks;
  } cases[] = {
      {9.0f, {"AB"}}, {9.01f, {"A", "B"}}, {4.0f, {"AB"}},  // overlapping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_x0);
    // The gap is B's x0 minus A's right edge at 6: 3 keeps one run and 3.01 splits. The overlap at
    // 4 gives a negative gap, which never splits.
    const auto chunks = build_chunks_from_chars(
        page_of({char_at(U'A', 0, 0, 6, 10), char_at(U'B', c.second_x0, 0, c.second_x0 + 6, 10)}));
    EXPECT_EQ(texts(chunks), c.chunks);
  }
}

TEST(BuildChunksFromChars, TinyPrintUsesAFloorOfOnePoint) {
  // Median height and width 0.5 are floored to 1: row tolerance 0.6, gap threshold 0.5.
  const struct {
    float second_x0;
    float second_top;
    std::vector<std::string> chunks;
  } cases[] = {
      {1.0f, 0.0f, {"AB"}},       // gap 0.5
      {1.01f, 0.0f, {"A", "B"}},  // gap 0.51
      {1.0f, 0.55f, {"AB"}},      // centres 0.55 apart
      {1.0f, 0.65f, {"A", "B"}},  // centres 0.65 apart
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.second_x0 << ", " << c.second_top);
    // Without the floor, the 0.5 medians would give a tolerance of 0.3 and a gap limit of 0.25,
    // and every case here would split.
    const auto chunks = build_chunks_from_chars(page_of(
        {char_at(U'A', 0, 0, 0.5f, 0.5f),
         char_at(U'B', c.second_x0, c.second_top, c.second_x0 + 0.5f, c.second_top + 0.5f)}));
    EXPECT_EQ(texts(chunks), c.chunks);
  }
}

TEST(BuildChunksFromChars, CloseSpaceKeepsWordsTogetherAndALoneSpaceGivesNoChunk) {
  // The space is an ordinary width-6 character with no gap on either side, so the line stays one
  // chunk that keeps its space.
  auto line = word(U"Date Amount", 10, 0, 10);
  EXPECT_THAT(texts(build_chunks_from_chars(page_of(line))), ElementsAre("Date Amount"));

  // A ends at 6, the space covers 30 to 36 and B starts at 60, so the 24-point gaps make three
  // runs. The run holding only the space trims to nothing and yields no chunk.
  auto apart = word(U"A", 0, 0, 10);
  for (const auto& c : word(U" ", 30, 0, 10)) {
    apart.push_back(c);
  }
  for (const auto& c : word(U"B", 60, 0, 10)) {
    apart.push_back(c);
  }
  EXPECT_THAT(texts(build_chunks_from_chars(page_of(apart))), ElementsAre("A", "B"));
}

TEST(BuildChunksFromChars, RowsFromTheTopEachLeftToRight) {
  // The characters of two rows alternate and each row is given right to left.
  const auto top = word(U"ab", 0, 0, 10);
  const auto bottom = word(U"cd", 0, 20, 30);
  log::Capture capture;
  // The order given is bottom right, top right, bottom left, top left. Rows come out from the
  // smaller y down, with characters sorted by x inside each row. page_index 2 sets each chunk's
  // page and prints as Page 3.
  pdf::PageModel page = page_of({bottom[1], top[1], bottom[0], top[0]});
  page.page_index = 2;
  const auto chunks = build_chunks_from_chars(page);
  EXPECT_THAT(texts(chunks), ElementsAre("ab", "cd"));
  for (const auto& c : chunks) {
    EXPECT_EQ(c.page, 2u);
    EXPECT_EQ(c.kind, ChunkKind::Other);
  }
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Page 3: merged 4 chars into 2 chunks"));
}

TEST(CharsToChunk, TrimsTextAndUnitesBoxesIgnoringNan) {
  // The leading space is trimmed from the text. The NaN x0 does not reach the box, whose left edge
  // 4 and whose y range of 0 to 12 come from finite values.
  const TextChunk c = chars_to_chunk(
      {char_at(U' ', kNan, 1, 4, 11), char_at(U'x', 4, 0, 10, 10), char_at(U'y', 10, 2, 16, 12)},
      7);
  EXPECT_EQ(c.text, "xy");
  EXPECT_EQ(c.bbox, (BoundingBox{4, 0, 16, 12}));
  EXPECT_EQ(c.page, 7u);
  EXPECT_EQ(c.kind, ChunkKind::Other);
}

TEST(IsDayNumber, UnsignedNumbersFromOneToThirtyOne) {
  const struct {
    const char* text;
    bool day;
  } cases[] = {
      {"1", true},  {"31", true}, {" 7 ", true}, {"05", true},          {"0031", true},
      {"+5", true}, {"0", false}, {"32", false}, {"-5", false},         {"1 5", false},
      {"", false},  {"+", false}, {"5.", false}, {"4294967297", false}, {"٥", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // After trimming, the text must be digits with an optional leading plus, valued 1 to 31.
    // Leading zeros are allowed, so "0031" passes. A value too large for 32 bits must not wrap
    // into range, and non-ASCII digits are refused.
    EXPECT_EQ(is_day_number(c.text), c.day);
  }
}

TEST(IsMonthName, WholeNameInAnyCase) {
  const struct {
    const char* text;
    bool month;
  } cases[] = {
      {"Jan", true},   {"JANUARY", true}, {" sept ", true}, {"MÄRZ", true},  {"Décembre", true},
      {"août", true},  {"aout", true},    {"mär", true},    {"Jan.", false}, {"janu", false},
      {"Jan,", false}, {"", false},       {"juin2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole trimmed text must be a full month name or one of the short forms shown, in
    // English, French or German. Case is ignored for accented letters too (MÄRZ, mär), and août
    // matches with or without its accent. A trailing period, a comma, extra letters or a digit
    // makes it fail.
    EXPECT_EQ(is_month_name(c.text), c.month);
  }
}

TEST(IsYear, FourDigitCenturyTwoDigitsOrApostrophe) {
  const struct {
    const char* text;
    bool year;
  } cases[] = {
      {"2024", true},  {"1900", true},   {"2099", true},   {"1899", false}, {"2100", false},
      {"0024", false}, {"24", true},     {"+5", true},     {"'24", true},   {"2024,", true},
      {"24,,", true},  {" 2024 ", true}, {"5", false},     {"202", false},  {"'2", false},
      {"'2a", false},  {"24a", false},   {"+2024", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Accepted forms are four digits from 1900 to 2099, any two digits, or an apostrophe and two
    // digits. Surrounding spaces and trailing commas are ignored. A leading zero century, three
    // digits, a letter after the digits or a plus before four digits fails.
    EXPECT_EQ(is_year(c.text), c.year);
  }
}

TEST(MergeChunks, JoinsTextsAndBoxesAsOther) {
  TextChunk first = chunk("15", 10, 5, 20, 15);
  first.page = 3;
  first.kind = ChunkKind::Amount;
  TextChunk last = chunk("2024", 50, kNan, 70, 16);
  last.page = 9;
  // The texts are joined with single spaces and the boxes are united. The last chunk's NaN y0 is
  // skipped, so the top 4 comes from Jan. The page is taken from the first chunk (3, not 9) and
  // the kind is reset to Other.
  const TextChunk merged = merge_chunks({first, chunk("Jan", 25, 4, 45, 14), last});
  EXPECT_EQ(merged.text, "15 Jan 2024");
  EXPECT_EQ(merged.bbox, (BoundingBox{10, 4, 70, 16}));
  EXPECT_EQ(merged.page, 3u);
  EXPECT_EQ(merged.kind, ChunkKind::Other);
}

// Fragments of height 10 on one line, each 2 points after the one before.
std::vector<TextChunk> fragments(std::vector<std::string> parts, float top = 0) {
  std::vector<TextChunk> chunks;
  float x = 0;
  for (auto& part : parts) {
    // Each byte is 6 wide with 2 between parts, so "15", "Jan" and "2024" get x ranges 0 to 12, 14
    // to 32 and 34 to 58.
    const float w = 6.0f * static_cast<float>(part.size());
    chunks.push_back(chunk(std::move(part), x, top, x + w, top + 10));
    x += w + 2;
  }
  return chunks;
}

TEST(MergeDateFragments, JoinsDayMonthAndYear) {
  const struct {
    std::vector<std::string> parts;
    std::vector<std::string> merged;
  } cases[] = {
      {{"15", "Jan", "2024"}, {"15 Jan 2024"}},
      {{"Jan", "15,", "2024"}, {"Jan 15, 2024"}},
      {{"Jan", "15"}, {"Jan 15"}},
      {{"15", "Jan", "2100"}, {"15 Jan", "2100"}},
      {{"15", "Jan", "24"}, {"15 Jan 24"}},
      {{"15", "Jan", "'24"}, {"15 Jan '24"}},
      {{"15", "Jan", "2024,"}, {"15 Jan 2024,"}},
      {{"Jan.", "15"}, {"Jan.", "15"}},
      {{"32", "Jan"}, {"32", "Jan"}},
      {{"0", "Jan"}, {"0", "Jan"}},
      {{"Paid", "15", "Jan", "2024", "x"}, {"Paid", "15 Jan 2024", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.merged.front());
    // A date needs a day and a month in either order, with an optional year after them. An
    // out-of-range year stays a chunk of its own. A bad day or a month with a period leaves every
    // part alone, and text around a date is untouched.
    EXPECT_EQ(texts(merge_date_fragments(fragments(c.parts))), c.merged);
  }
}

TEST(MergeDateFragments, MergedChunkCoversItsPartsAndIsLogged) {
  log::Capture capture;
  const auto merged = merge_date_fragments(fragments({"15", "Jan", "2024"}));
  ASSERT_EQ(merged.size(), 1u);
  // The merged box spans from the day's left edge at 0 to the year's right edge at 58.
  EXPECT_EQ(merged[0].bbox, (BoundingBox{0, 0, 58, 10}));
  EXPECT_EQ(merged[0].kind, ChunkKind::Other);
  EXPECT_THAT(capture.messages(log::Level::Trace, kTarget),
              ElementsAre("Merged date fragments: \"15 Jan 2024\""));
}

TEST(MergeDateFragments, YearOnTheNextLineStaysApart) {
  auto chunks = fragments({"Jan", "15"});
  // 2024's centre is 25 against 5 for the others, far beyond half the mean height.
  chunks.push_back(chunk("2024", 0, 20, 24, 30));
  EXPECT_THAT(texts(merge_date_fragments(chunks)), ElementsAre("Jan 15", "2024"));
}

TEST(MergeDateFragments, AdjacencyLimitsAreInclusive) {
  // '15' and 'Jan' are each 10 wide: the mean width is 10.
  const struct {
    float jan_x0;
    bool merged;
  } cases[] = {
      {30.0f, true},   // gap 20, twice the mean width
      {30.5f, false},  // gap 20.5
      {8.0f, true},    // overlap 2, a fifth of the mean width
      {7.5f, false},   // overlap 2.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jan_x0);
    const auto out = merge_date_fragments(
        {chunk("15", 0, 0, 10, 10), chunk("Jan", c.jan_x0, 0, c.jan_x0 + 10, 10)});
    EXPECT_EQ(out.size(), c.merged ? 1u : 2u);
  }
}

TEST(MergeDateFragments, SameLineIsHalfTheMeanHeight) {
  // Both 10 high: centres up to 5 apart are on one line.
  const struct {
    float jan_top;
    bool merged;
  } cases[] = {{5.0f, true}, {5.5f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jan_top);
    const auto out = merge_date_fragments(
        {chunk("15", 0, 0, 12, 10), chunk("Jan", 14, c.jan_top, 32, c.jan_top + 10)});
    EXPECT_EQ(out.size(), c.merged ? 1u : 2u);
  }
}

TEST(MergeDateFragments, YearIsCheckedAgainstTheMiddleFragment) {
  // Each fragment sits 4 lower than the one before: the year is on the month's line but not on
  // the day's.
  const auto out = merge_date_fragments(
      {chunk("15", 0, 0, 12, 10), chunk("Jan", 14, 4, 32, 14), chunk("2024", 34, 8, 58, 18)});
  EXPECT_THAT(texts(out), ElementsAre("15 Jan 2024"));

  // The year is close to the long month name but more than two mean widths from the day.
  EXPECT_THAT(texts(merge_date_fragments(fragments({"15", "January", "2024"}))),
              ElementsAre("15 January 2024"));
}

TEST(MergeDateFragments, OutputIsInCentreOrderTiesByLeftEdge) {
  const auto out = merge_date_fragments(
      {chunk("c", 0, 20, 5, 30), chunk("b", 50, 0, 55, 10), chunk("a", 10, 0, 15, 10)});
  EXPECT_THAT(texts(out), ElementsAre("a", "b", "c"));
  // A single chunk comes back unchanged, even with an inverted box.
  const auto single = merge_date_fragments({chunk("only", 5, 5, 1, 1)});
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].bbox, (BoundingBox{5, 5, 1, 1}));
}

TEST(ClusterChunksToLines, OneChunkIsOneLine) {
  // center_y is the midpoint of y0 2 and y1 4. The page comes from the argument, not from the
  // chunk.
  const auto lines = cluster_chunks_to_lines({chunk("x", 1, 2, 3, 4)}, 6);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].bbox, (BoundingBox{1, 2, 3, 4}));
  EXPECT_EQ(lines[0].center_y, 3.0f);
  EXPECT_EQ(lines[0].page, 6u);
  EXPECT_THAT(cluster_chunks_to_lines({}, 0), IsEmpty());
}

TEST(ClusterChunksToLines, ZeroMedianHeightPutsEveryChunkOnItsOwnLine) {
  // Both chunks have zero height and the same centre. A tolerance of 0 still gives two lines, so a
  // distance must be strictly below the tolerance to join.
  const auto lines = cluster_chunks_to_lines({chunk("a", 0, 5, 5, 5), chunk("b", 10, 5, 15, 5)}, 0);
  EXPECT_EQ(lines.size(), 2u);
}

TEST(ClusterChunksToLines, MedianIsTheUpperOfTwoMiddleHeights) {
  // Heights 2 and 4: the tolerance is 4 x 0.45 = 1.8 (it would be 0.9 from the lower middle).
  const struct {
    float offset;
    std::size_t lines;
  } cases[] = {{1.7f, 1}, {1.9f, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // a has centre 10 and height 2, while b has centre 10 plus offset and height 4. The tolerance
    // is 1.8, so 1.7 joins and 1.9 splits.
    const auto lines = cluster_chunks_to_lines(
        {chunk("a", 0, 9, 5, 11), chunk("b", 10, 8 + c.offset, 15, 12 + c.offset)}, 0);
    EXPECT_EQ(lines.size(), c.lines);
  }
}

TEST(ClusterChunksToLines, ChunksAreComparedWithTheLinesFirstChunk) {
  // Height 4.5 gives a tolerance of 2.025; centres 10, 11.5 and 13.
  const auto lines =
      cluster_chunks_to_lines({chunk("c", 20, 10.75f, 25, 15.25f), chunk("a", 0, 7.75f, 5, 12.25f),
                               chunk("b", 10, 9.25f, 15, 13.75f)},
                              1);
  EXPECT_THAT(line_texts(lines), ElementsAre("a b", "c"));
  EXPECT_EQ(lines[0].bbox, (BoundingBox{0, 7.75f, 15, 13.75f}));
  EXPECT_EQ(lines[0].center_y, 10.75f);
}

TEST(ClusterChunksToLines, LineChunksLeftToRightAndLinesTopToBottom) {
  TextChunk dated = chunk("01/15", 0, 20, 30, 30);
  dated.kind = ChunkKind::Date;
  dated.page = 9;
  // 01/15 (centre 25) and Coffee (centre 26) share a line with 12.50 and are sorted by x. Total,
  // at centre 5, comes first. A chunk keeps its kind, while the line's page is the argument 2, not
  // the chunk's 9.
  const auto lines =
      cluster_chunks_to_lines({chunk("12.50", 100, 20, 130, 30), chunk("Total", 0, 0, 30, 10),
                               dated, chunk("Coffee", 40, 21, 80, 31)},
                              2);
  EXPECT_THAT(line_texts(lines), ElementsAre("Total", "01/15 Coffee 12.50"));
  EXPECT_EQ(lines[1].chunks[0].kind, ChunkKind::Date);
  EXPECT_EQ(lines[1].page, 2u);
}

TEST(ClusterChunksToLines, NonFiniteCoordinatesKeepTheChunkWhereTheFiniteOnesPutIt) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    BoundingBox box;
    std::vector<std::string> lines;
  } cases[] = {
      {"NaN x0", {kNan, 0, 5, 10}, {"x a b", "c"}},
      {"infinite width", {30, 0, kInf, 10}, {"a b x", "c"}},
      {"-inf y0", {12, -kInf, 17, 10}, {"a b", "x", "c"}},
      {"all NaN", {kNan, kNan, kNan, kNan}, {"x", "a b", "c"}},
      {"NaN y, finite x", {30, kNan, 35, kNan}, {"x", "a b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every line's centre and x extents must stay finite. The expected orders follow the finite
    // coordinates: a right edge of 5 puts x before a, and a left edge of 30 puts it after b. A
    // non-finite vertical position puts x on a line of its own.
    const auto lines = cluster_chunks_to_lines(
        {chunk("a", 10, 0, 15, 10), chunk("b", 20, 0, 25, 10), chunk("c", 10, 40, 15, 50),
         TextChunk{"x", c.box, 0, ChunkKind::Other}},
        0);
    EXPECT_EQ(line_texts(lines), c.lines);
    for (const auto& line : lines) {
      EXPECT_TRUE(std::isfinite(line.center_y) && std::isfinite(line.bbox.x0) &&
                  std::isfinite(line.bbox.x1));
    }
  }
}

TEST(MergeDateFragments, InfiniteRightEdgeStillMergesIntoAFiniteBox) {
  const auto merged = merge_date_fragments(
      {chunk("15", 0, 0, 12, 10), chunk("Jan", 14, 0, std::numeric_limits<float>::infinity(), 10)});
  ASSERT_THAT(texts(merged), ElementsAre("15 Jan"));
  EXPECT_EQ(merged[0].bbox, (BoundingBox{0, 0, 14, 10}));
}

TEST(BuildChunksFromChars, NonFiniteCharacterBoxKeepsItsCharacter) {
  auto chars = word(U"ab", 0, 0, 10);
  chars.push_back(char_at(U'c', 12, 0, kNan, 10));
  chars.push_back(char_at(U'd', kNan, kNan, kNan, kNan));
  // Characters with NaN boxes may land in any chunk, so the texts are pooled and sorted to check
  // that no character is lost or duplicated.
  const auto chunks = build_chunks_from_chars(page_of(chars));
  std::string all;
  for (const auto& c : chunks) {
    all += c.text;
    EXPECT_TRUE(std::isfinite(c.bbox.x0) && std::isfinite(c.bbox.x1) && std::isfinite(c.bbox.y0) &&
                std::isfinite(c.bbox.y1));
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, "abcd");
}

TEST(ClusterChunksToLines, NanBoxKeepsEveryChunkInExactlyOneLine) {
  // Here the test only requires that every chunk, including the one with the NaN top, is counted
  // in exactly one line.
  const auto lines =
      cluster_chunks_to_lines({chunk("a", 0, 0, 5, 10), chunk("n", kNan, kNan, 5, 10),
                               chunk("b", 10, 0, 15, 10), chunk("c", 0, 40, 5, 50)},
                              0);
  std::size_t total = 0;
  for (const auto& line : lines) {
    total += line.chunks.size();
  }
  EXPECT_EQ(total, 4u);
}

}  // namespace
}  // namespace corvelle::layout::builder
