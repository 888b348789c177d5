/*
 * Builders of page layouts for the parser tests: Cell gives one chunk by text, x range and kind,
 * line_at turns cells into a VisualLine of a given height, page_of wraps lines in a page of fixed
 * size, and page_of_texts stacks one-cell lines. ScriptedHooks is a BankHooks whose answers come
 * from public fields the test sets, so parser code can be run against a chosen header, account
 * section and account number.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvelle/layout/types.hpp"
#include "corvelle/parser/hooks.hpp"

// Small hand-made page layouts for the parser tests.
namespace corvelle::parser::testing {

// Kind defaults to Other for plain text; tests set Date or Amount to mark a data chunk.
struct Cell {
  std::string text;
  float x0 = 0;
  float x1 = 0;
  layout::ChunkKind kind = layout::ChunkKind::Other;
};

// Default box height, so a line at y 100 spans 100-110.
constexpr float kCellHeight = 10.0f;  // points

// A line of `cells` whose boxes span `y` to `y` + `height`.
inline layout::VisualLine line_at(float y, const std::vector<Cell>& cells,
                                  float height = kCellHeight, std::uint32_t page = 0) {
  std::vector<layout::TextChunk> chunks;
  for (const Cell& cell : cells) {
    // Every chunk gets the same y range and page; line_at keeps the cells in the order given.
    chunks.push_back(layout::TextChunk{
        cell.text, layout::BoundingBox{cell.x0, y, cell.x1, y + height}, page, cell.kind});
  }
  return layout::VisualLine::create(std::move(chunks), page);
}

// A page holding `lines` as given.
inline layout::PageLayout page_of(std::vector<layout::VisualLine> lines,
                                  std::uint32_t page_index = 0) {
  return layout::PageLayout{std::move(lines), page_index, 612.0f, 792.0f};
}

// A page of one-cell lines, 20 points apart.
inline layout::PageLayout page_of_texts(const std::vector<std::string>& texts,
                                        std::uint32_t page_index = 0) {
  std::vector<layout::VisualLine> lines;
  // Lines start at y 100 and step 20 points, each cell spanning x 50-300, so text i becomes line
  // index i.
  float y = 100.0f;
  for (const auto& text : texts) {
    lines.push_back(line_at(y, {{text, 50.0f, 300.0f}}, kCellHeight, page_index));
    y += 20.0f;
  }
  return page_of(std::move(lines), page_index);
}

// A hook set whose answers are set by the test.
class ScriptedHooks final : public hooks::BankHooks {
 public:
  // Each public field is returned as-is by its matching override below; a test sets the fields
  // before passing the hooks to parser code.
  std::string id = "scripted";
  detector::BankFingerprint print;
  std::optional<table::HeaderInfo> header;
  // True by default, so fallback header detection stays on unless a test turns it off.
  bool fallback = true;
  std::optional<hooks::AccountSectionInfo> section;
  std::optional<std::string> number;

  std::string_view bank_id() const override { return id; }
  std::string_view bank_name() const override { return "Scripted"; }
  detector::BankFingerprint fingerprint() const override { return print; }
  // config, derive_columns and is_table_end always answer nullopt and cannot be scripted.
  std::optional<ParserConfig> config() const override { return std::nullopt; }
  std::optional<table::HeaderInfo> locate_header(const layout::PageLayout&,
                                                 std::size_t) const override {
    return header;
  }
  std::optional<std::vector<table::ColumnDef>> derive_columns(
      const table::HeaderInfo&, const layout::PageLayout&) const override {
    return std::nullopt;
  }
  std::optional<bool> is_table_end(const layout::VisualLine&,
                                   const table::ParseContext&) const override {
    return std::nullopt;
  }
  std::optional<hooks::AccountSectionInfo> detect_account_section(
      const layout::VisualLine&) const override {
    return section;
  }
  std::optional<std::string> extract_account_number(std::string_view) const override {
    return number;
  }
  bool use_fallback_header_detection() const override { return fallback; }
};

}  // namespace corvelle::parser::testing
