// Runs the statement parser on page layouts decoded from the input, as the pipeline runs it after
// reading pages, and checks what must hold of every result.
//
// Input: a flags byte (bit 0: lay the chunks out with the layout builder as page reading does,
// else build each line as given; bits 1-3: the locale that classifies chunks in the first mode),
// a page count byte (1 to 4 pages), then per page:
//   width, height (coordinate bytes, 4 points each), a line count byte (at most 63);
//   per line: the gap from the previous line's top (1 point each), the line height (0.25 points
//   each), a chunk count byte (1 to 8);
//   per chunk: a kind byte, x0 (4 points each), width (1 point each), a text.
// Coordinate and text encodings are those of fuzz_input.hpp.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/ocr/provider.hpp"
#include "corvelle/parser/generic.hpp"
#include "fuzz_input.hpp"

namespace {

using corvelle::fuzz::ByteReader;
using corvelle::fuzz::require;
namespace layout = corvelle::layout;

constexpr std::uint8_t kBuilderFlag = 0x01;
constexpr unsigned kLocaleShift = 1;
constexpr std::uint8_t kLocaleMask = 0x07;
constexpr std::uint8_t kPageMask = 0x03;
constexpr std::uint8_t kLineMask = 0x3F;
constexpr std::uint8_t kChunkMask = 0x07;
constexpr float kPageScale = 4.0f;   // points per byte
constexpr float kXScale = 4.0f;      // points per byte
constexpr float kWidthScale = 1.0f;  // points per byte
constexpr float kGapScale = 1.0f;    // points per byte
constexpr float kHeightScale = 0.25f;
constexpr std::string_view kTarget = "corvelle::layout::builder";

layout::ChunkKind kind_of(std::uint8_t b) {
  constexpr std::uint8_t kKinds = 3;
  switch (b % kKinds) {
    case 0:
      return layout::ChunkKind::Date;
    case 1:
      return layout::ChunkKind::Amount;
    default:
      return layout::ChunkKind::Other;
  }
}

const corvelle::locale::Locale& locale_of(std::uint8_t flags) {
  const auto& registry = corvelle::locale::registry::instance();
  const auto codes = registry.available_locales();
  const std::size_t index = static_cast<std::size_t>((flags >> kLocaleShift) & kLocaleMask);
  return *registry.find(codes[index % codes.size()]);
}

layout::PageLayout decode_page(ByteReader& in, std::uint32_t index, std::uint8_t flags) {
  layout::PageLayout page{{}, index, in.coordinate(kPageScale), in.coordinate(kPageScale)};
  const std::size_t line_count = in.byte() & kLineMask;
  std::vector<layout::TextChunk> all_chunks;
  float top = 0;
  for (std::size_t l = 0; l < line_count && !in.empty(); ++l) {
    top += in.coordinate(kGapScale);
    const float height = in.coordinate(kHeightScale);
    const std::size_t chunk_count = (in.byte() & kChunkMask) + 1U;
    std::vector<layout::TextChunk> chunks;
    for (std::size_t c = 0; c < chunk_count; ++c) {
      const layout::ChunkKind kind = kind_of(in.byte());
      const float x0 = in.coordinate(kXScale);
      const float width = in.coordinate(kWidthScale);
      std::string text = corvelle::fuzz::chunk_text(in);
      if (text.empty()) {
        continue;
      }
      chunks.push_back(
          layout::TextChunk{std::move(text), {x0, top, x0 + width, top + height}, index, kind});
    }
    if ((flags & kBuilderFlag) != 0) {
      all_chunks.insert(all_chunks.end(), chunks.begin(), chunks.end());
    } else if (!chunks.empty()) {
      page.lines.push_back(layout::VisualLine::create(std::move(chunks), index));
    }
  }
  if ((flags & kBuilderFlag) != 0) {
    page.lines = corvelle::ocr::provider::layout_lines(std::move(all_chunks), index,
                                                       locale_of(flags), kTarget);
  }
  return page;
}

void check(const corvelle::transaction::StatementData& data,
           const std::vector<layout::PageLayout>& pages) {
  require(data.metadata.total_pages == pages.size(), "total_pages counts the input pages");
  std::set<std::uint32_t> page_numbers;
  for (const auto& page : pages) {
    page_numbers.insert(page.page_index + 1);
  }
  for (const auto& account : data.accounts) {
    require(corvelle::unicode::is_valid_utf8(account.account_type) &&
                corvelle::unicode::is_valid_utf8(account.account_number),
            "account texts are UTF-8");
    for (const auto& t : account.transactions) {
      require(page_numbers.count(t.page) == 1, "a transaction's page is an input page");
      require(!t.row_indices.empty() && t.row_index == t.row_indices.front() + 1,
              "row_index is the first merged row, counted from 1");
      require((t.type == corvelle::transaction::TransactionType::Debit) == t.amount.is_negative(),
              "debit exactly when the amount is below zero");
      require(corvelle::unicode::is_valid_utf8(t.description), "descriptions are UTF-8");
    }
  }
  for (const auto* text : {&data.metadata.period_start, &data.metadata.period_end}) {
    require(!*text || corvelle::unicode::is_valid_utf8(**text), "period texts are UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t flags = in.byte();
  const std::size_t page_count = (in.byte() & kPageMask) + 1U;
  std::vector<layout::PageLayout> pages;
  for (std::uint32_t p = 0; p < page_count; ++p) {
    pages.push_back(decode_page(in, p, flags));
  }
  static const corvelle::parser::generic::GenericParser parser;
  check(parser.parse(pages), pages);
  return 0;
}
