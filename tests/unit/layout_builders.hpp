#pragma once

#include <string>
#include <vector>

#include "corvelle/layout/types.hpp"

// Small hand-made layouts for the parser tests.
namespace corvelle::testing {

// One chunk: its text and horizontal extent in points.
struct Cell {
  std::string text;
  float x0;
  float x1;
};

constexpr float kLineHeight = 10.0f;  // points

// A line of `cells` whose top is at `y`.
inline layout::VisualLine line_at(float y, const std::vector<Cell>& cells, std::uint32_t page = 0) {
  std::vector<layout::TextChunk> chunks;
  for (const auto& cell : cells) {
    chunks.push_back(layout::TextChunk{
        cell.text, {cell.x0, y, cell.x1, y + kLineHeight}, page, layout::ChunkKind::Other});
  }
  return layout::VisualLine::create(std::move(chunks), page);
}

// A page of `rows`, one line each, 20 points apart from the top.
inline layout::PageLayout page_of(const std::vector<std::vector<Cell>>& rows, float width = 612.0f,
                                  std::uint32_t page = 0) {
  constexpr float kLineSpacing = 20.0f;
  layout::PageLayout layout{{}, page, width, 792.0f};
  float y = 50.0f;
  for (const auto& row : rows) {
    layout.lines.push_back(line_at(y, row, page));
    y += kLineSpacing;
  }
  return layout;
}

}  // namespace corvelle::testing
