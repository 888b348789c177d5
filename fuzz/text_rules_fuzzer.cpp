// Runs one text rule of page reading or table parsing on the input and checks what must hold of
// its result.
//
// Input: a rule byte, then the rule's input. Rules reading text take the rest of the input
// (valid UTF-8 only, as page texts are); rules reading chunks take a chunk count byte (at most
// 31) and per chunk x0 (4 points each), y0 (2 points each), width (1 point each), height (0.25
// points each) and a text, in the encodings of fuzz_input.hpp.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvelle/core/date.hpp"
#include "corvelle/core/decimal.hpp"
#include "corvelle/core/error.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/builder.hpp"
#include "corvelle/layout/classifier.hpp"
#include "corvelle/parser/config.hpp"
#include "corvelle/parser/table_cells.hpp"
#include "corvelle/parser/table_months.hpp"
#include "corvelle/transaction/normalizer.hpp"
#include "fuzz_input.hpp"

namespace {

using corvelle::fuzz::ByteReader;
using corvelle::fuzz::require;
namespace layout = corvelle::layout;
namespace normalizer = corvelle::transaction::normalizer;

// Keeps the low five bits of the count byte, so 0 to 31 chunks; 0x25 gives 5, and decode_chunks
// stops earlier when the input runs out.
constexpr std::uint8_t kChunkMask = 0x1F;
// Keeps the low six bits of the count byte, so chars_to_chunks builds 0 to 63 characters.
constexpr std::uint8_t kCharMask = 0x3F;
// One scale per box field for ByteReader::coordinate, so positions, widths and heights cover
// different ranges from the same byte encoding.
constexpr float kXScale = 4.0f;
constexpr float kYScale = 2.0f;
constexpr float kWidthScale = 1.0f;
constexpr float kHeightScale = 0.25f;
constexpr float kAngleStep = 5.0f;  // degrees per byte
// A nonzero hint byte h gives the year 1990 + h, so 1991 through 2245; a zero byte means no hint.
constexpr std::int32_t kFirstHintYear = 1990;

// Each built-in locale's parser configuration, then the bank configurations.
const std::vector<corvelle::parser::ParserConfig>& configs() {
  // Built on the first call and shared by every later run; the built-in locales come first, then
  // each configuration the bank hooks return.
  static const std::vector<corvelle::parser::ParserConfig> all = [] {
    std::vector<corvelle::parser::ParserConfig> out;
    const auto& registry = corvelle::locale::registry::instance();
    for (const std::string_view code : registry.available_locales()) {
      // find is dereferenced unchecked because each code comes from available_locales itself.
      out.push_back(corvelle::parser::ParserConfig::from_locale(*registry.find(code)));
    }
    if (auto amex = corvelle::parsers::amex::AmexHooks().config()) {
      out.push_back(std::move(*amex));
    }
    return out;
  }();
  return all;
}

std::vector<layout::TextChunk> decode_chunks(ByteReader& in) {
  const std::size_t count = in.byte() & kChunkMask;
  std::vector<layout::TextChunk> chunks;
  for (std::size_t i = 0; i < count && !in.empty(); ++i) {
    const float x0 = in.coordinate(kXScale);
    const float y0 = in.coordinate(kYScale);
    const float width = in.coordinate(kWidthScale);
    const float height = in.coordinate(kHeightScale);
    std::string text = corvelle::fuzz::chunk_text(in);
    // Chunks whose text comes out empty are dropped, so the result can hold fewer chunks than the
    // count byte asked for.
    if (!text.empty()) {
      // The box is x0, y0, x1, y1 with x1 = x0 + width and y1 = y0 + height; every chunk starts on
      // page 0 with kind Other.
      chunks.push_back(layout::TextChunk{
          std::move(text), {x0, y0, x0 + width, y0 + height}, 0, layout::ChunkKind::Other});
    }
  }
  return chunks;
}

// Sorted copies let the checks compare chunk texts as multisets, whatever order the rule returns
// them in.
std::vector<std::string> sorted_texts(const std::vector<layout::TextChunk>& chunks) {
  std::vector<std::string> texts;
  for (const auto& chunk : chunks) {
    texts.push_back(chunk.text);
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Splitting on whitespace first means two texts joined by a space still give the same word list as
// before the join.
std::vector<std::string> sorted_words(const std::vector<layout::TextChunk>& chunks) {
  std::vector<std::string> words;
  for (const auto& chunk : chunks) {
    for (const auto word : corvelle::unicode::split_whitespace(chunk.text)) {
      words.emplace_back(word);
    }
  }
  std::sort(words.begin(), words.end());
  return words;
}

bool finite(const layout::BoundingBox& box) {
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) &&
         std::isfinite(box.y1);
}

void classify(ByteReader& in) {
  const auto& registry = corvelle::locale::registry::instance();
  const auto codes = registry.available_locales();
  // The locale is the byte modulo the number of built-in locales, so every byte value picks one.
  const auto& locale = *registry.find(codes[in.byte() % codes.size()]);
  const auto before = decode_chunks(in);
  auto chunks = before;
  layout::classifier::classify_chunks(chunks, locale);
  require(chunks.size() == before.size(), "classification keeps every chunk");
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // memcmp compares the boxes bit for bit, so a box holding NaN still counts as unchanged, where
    // == on floats would call it changed.
    require(chunks[i].text == before[i].text &&
                std::memcmp(&chunks[i].bbox, &before[i].bbox, sizeof(layout::BoundingBox)) == 0,
            "classification changes kinds only");
  }
}

void match_header(std::string_view text) {
  // Column names are matched in upper case under both text sources; account patterns see the text
  // as given. Results are discarded, so only crashes and sanitizer reports count here.
  const std::string upper = corvelle::unicode::to_upper(text);
  for (const auto& config : configs()) {
    (void)config.match_column_type(upper, corvelle::parser::TextSource::TextLayer);
    (void)config.match_column_type(upper, corvelle::parser::TextSource::Ocr);
    (void)config.match_account_pattern(text);
  }
}

void parse_date(ByteReader& in) {
  const std::uint8_t hint = in.byte();
  const std::optional<std::int32_t> year_hint =
      hint == 0 ? std::nullopt : std::optional<std::int32_t>(kFirstHintYear + hint);
  const std::string_view text = in.rest();
  // The hint byte has already been consumed, so when the text after it is not valid UTF-8 the run
  // ends with no parse attempted.
  if (!corvelle::unicode::is_valid_utf8(text)) {
    return;
  }
  static const corvelle::Date today = *corvelle::Date::from_ymd(2024, 6, 15);
  for (const auto& config : configs()) {
    // A refused date is an allowed answer; each configuration's date formats are tried on their
    // own.
    try {
      (void)normalizer::parse_date(text, config.date_formats, year_hint, today);
    } catch (const corvelle::Error&) {
    }
  }
}

void parse_amount(std::string_view text) {
  for (const auto& config : configs()) {
    corvelle::Decimal amount;
    try {
      amount = normalizer::parse_amount(text, config.number_format);
    } catch (const corvelle::Error&) {
      continue;
    }
    // For each configuration that accepted the text, the printed amount must parse back to an
    // equal value and print again identically.
    const std::string printed = amount.to_string();
    const corvelle::Decimal again = corvelle::Decimal::parse(printed);
    require(again == amount && again.to_string() == printed,
            "an amount reads back from its printed form");
  }
}

void merge_dates(ByteReader& in) {
  const auto before = decode_chunks(in);
  const auto after = layout::builder::merge_date_fragments(before);
  require(after.size() <= before.size(), "merging never adds chunks");
  std::size_t bytes_before = 0;
  std::size_t bytes_after = 0;
  for (const auto& chunk : before) {
    bytes_before += chunk.text.size();
  }
  for (const auto& chunk : after) {
    bytes_after += chunk.text.size();
    require(finite(chunk.bbox), "merged chunks have finite boxes");
  }
  // Each merge removes one chunk and adds one space: "ab" and "cd" merged to "ab cd" go from 4
  // bytes to 5 while the count drops from 2 to 1.
  require(bytes_after == bytes_before + (before.size() - after.size()),
          "merging joins texts with one space per merge");
  require(sorted_words(after) == sorted_words(before), "merging keeps every word");
}

void cluster(ByteReader& in) {
  // A page number checked to be copied onto every line.
  constexpr std::uint32_t kPage = 3;
  const auto chunks = decode_chunks(in);
  const auto lines = layout::builder::cluster_chunks_to_lines(chunks, kPage);
  std::vector<layout::TextChunk> clustered;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    require(!line.chunks.empty() && line.page == kPage, "lines are non-empty and on their page");
    require(std::isfinite(line.center_y) && finite(line.bbox), "lines have finite positions");
    // Lines run by ascending center_y, and inside each line chunks by ascending x0.
    require(i == 0 || lines[i - 1].center_y <= line.center_y, "lines go down the page");
    for (std::size_t k = 0; k < line.chunks.size(); ++k) {
      require(k == 0 || line.chunks[k - 1].bbox.x0 <= line.chunks[k].bbox.x0,
              "chunks go left to right");
    }
    clustered.insert(clustered.end(), line.chunks.begin(), line.chunks.end());
  }
  // Concatenating every line's chunks must give back the input texts as a multiset, so no chunk is
  // lost or duplicated.
  require(sorted_texts(clustered) == sorted_texts(chunks), "clustering keeps every chunk once");
}

void chars_to_chunks(ByteReader& in) {
  corvelle::pdf::PageModel page;
  page.page_index = 1;
  const std::size_t count = in.byte() & kCharMask;
  for (std::size_t i = 0; i < count && !in.empty(); ++i) {
    corvelle::pdf::CharBox c;
    const std::uint8_t ch = in.byte();
    // Bytes below 0x80 stay ASCII; others become 0x4E00 plus the byte, 0x80 giving 0x4E80, so
    // multi-byte UTF-8 is built too.
    c.ch = ch < 0x80 ? static_cast<char32_t>(ch) : static_cast<char32_t>(0x4E00 + ch);
    c.x0 = in.coordinate(kXScale);
    c.y0 = in.coordinate(kYScale);
    c.x1 = c.x0 + in.coordinate(kWidthScale);
    c.y1 = c.y0 + in.coordinate(kHeightScale);
    const std::uint8_t angle = in.byte();
    // A zero angle byte leaves the default angle; any other byte reads one more coordinate, in
    // 5-degree steps.
    if (angle != 0) {
      c.angle = in.coordinate(kAngleStep);
    }
    page.chars.push_back(c);
  }
  for (const auto& chunk : layout::builder::build_chunks_from_chars(page)) {
    // Every built chunk must be non-empty, already trimmed, valid UTF-8 and on the page it was
    // built from.
    require(!chunk.text.empty() && corvelle::unicode::trim(chunk.text) == chunk.text,
            "chunk texts are trimmed and not empty");
    require(corvelle::unicode::is_valid_utf8(chunk.text), "chunk texts are UTF-8");
    require(chunk.page == page.page_index, "chunks keep their page");
  }
}

// The predicates are called for crashes and sanitizer reports only; their answers are not checked.
void recognise_cells(std::string_view text) {
  (void)corvelle::parser::table::looks_like_amount(text);
  (void)corvelle::parser::table::looks_like_date(text);
  (void)corvelle::parser::table::looks_like_single_date(text);
  (void)corvelle::parser::table::contains_month_name(text);
  (void)layout::builder::is_day_number(text);
  (void)layout::builder::is_month_name(text);
  (void)layout::builder::is_year(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  enum Rule : std::uint8_t { Classify, Header, Date, Amount, Merge, Cluster, Chars, Cells, Count };
  // The first byte modulo Count picks one of eight rules; chunk and byte rules return from the
  // switch, while the three text rules fall through to a shared UTF-8 check.
  const auto rule = static_cast<Rule>(in.byte() % Count);
  switch (rule) {
    case Classify:
      classify(in);
      return 0;
    case Date:
      parse_date(in);
      return 0;
    case Merge:
      merge_dates(in);
      return 0;
    case Cluster:
      cluster(in);
      return 0;
    case Chars:
      chars_to_chunks(in);
      return 0;
    case Header:
    case Amount:
    case Cells:
    case Count:
      break;
  }
  // Text rules read everything after the rule byte and skip input that is not valid UTF-8, as page
  // texts are.
  const std::string_view text = in.rest();
  if (!corvelle::unicode::is_valid_utf8(text)) {
    return 0;
  }
  if (rule == Header) {
    match_header(text);
  } else if (rule == Amount) {
    parse_amount(text);
  } else {
    recognise_cells(text);
  }
  return 0;
}
