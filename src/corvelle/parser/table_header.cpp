/*
 * Locates a transaction table's column header by scanning page lines downward from a start index.
 * For each line, find_header first types the line's own cells. If that fails, it tries the line as
 * the lower half of a pair with the line above. If that also fails, it tries the line as the
 * anchor of all lines that vertically overlap it. Multi-line candidates are merged into one cell
 * per column by horizontal overlap, sorted by centre x, upper-cased and typed through the
 * configuration's matcher, and the first complete candidate becomes the HeaderInfo.
 */
#include "corvelle/parser/table_header.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/layout/geometry.hpp"
#include "corvelle/parser/column_groups.hpp"

namespace corvelle::parser::table {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::table";

constexpr std::size_t kMaxHeaderChunks = 15;    // longer lines are never header lines
constexpr std::size_t kMinTypedUpperCells = 2;  // an upper line holding data needs this many

using layout::TextChunk;
using layout::VisualLine;
using Keywords = std::vector<std::pair<std::string, ColumnType>>;

// Only chunks the layout stage already classed as dates or amounts count; a line holding one is
// treated as a possible data row rather than a plain header line.
bool is_data(const TextChunk& chunk) {
  return chunk.kind == layout::ChunkKind::Date || chunk.kind == layout::ChunkKind::Amount;
}

bool has_data_chunk(const VisualLine& line) {
  return std::any_of(line.chunks.begin(), line.chunks.end(), is_data);
}

// Cells typed or known to hold amounts.
std::size_t header_cells(const HeaderKeywords& found) {
  return found.keywords.size() + found.unsided.size();
}

// Enough typed cells, with a date, an amount and a description among them; amounts whose side
// cannot be told count, so that their table is found and left out with a warning.
bool is_complete(const HeaderKeywords& found, const ParserConfig& config) {
  const auto has = [&](auto test) {
    return std::any_of(found.keywords.begin(), found.keywords.end(),
                       [&](const auto& keyword) { return test(keyword.second); });
  };
  // The lambda sees only typed keywords, and unsided cells carry no type, so they can stand in for
  // the amount only through the explicit check. With min_header_matches 3, cells typed Date and
  // Description plus one unsided amount give 3 and pass.
  return header_cells(found) >= config.min_header_matches && has(is_date_type) &&
         (has(is_amount_type) || !found.unsided.empty()) &&
         has([](ColumnType type) { return type == ColumnType::Description; });
}

std::vector<std::string> keyword_texts(const Keywords& keywords) {
  std::vector<std::string> texts;
  texts.reserve(keywords.size());
  for (const auto& keyword : keywords) {
    texts.push_back(keyword.first);
  }
  return texts;
}

// Formats indices for log messages, e.g. {3, 4, 5} gives "[3, 4, 5]".
std::string index_list(const std::vector<std::size_t>& indices) {
  std::string out = "[";
  for (std::size_t i = 0; i < indices.size(); ++i) {
    out += (i > 0 ? ", " : "") + std::to_string(indices[i]);
  }
  return out + "]";
}

// The cells of one header line, upper-cased and typed together.
HeaderKeywords typed_cells(std::vector<std::string> upper, const ParserConfig& config,
                           TextSource source) {
  // `cells.types` is indexed like `upper`. Unsided texts are copied first because the loop below
  // moves typed texts out of `upper`; in the other order, a position both typed and unsided would
  // be copied after being moved from.
  const HeaderCells cells = config.match_header_cells(upper, source);
  HeaderKeywords result;
  for (const std::size_t i : cells.unsided) {
    result.unsided.push_back(upper[i]);
  }
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (cells.types[i]) {
      result.keywords.emplace_back(std::move(upper[i]), *cells.types[i]);
      result.typed_positions.insert(i);
    }
  }
  return result;
}

HeaderKeywords type_texts(const std::vector<std::string>& texts, const ParserConfig& config,
                          TextSource source) {
  std::vector<std::string> upper;
  upper.reserve(texts.size());
  for (const auto& text : texts) {
    upper.push_back(unicode::to_upper(text));
  }
  return typed_cells(std::move(upper), config, source);
}

float centre_x(const TextChunk& chunk) {
  return (chunk.bbox.x0 + chunk.bbox.x1) / 2;
}

// Strict comparisons, so chunks whose edges only touch do not overlap and adjacent header cells
// are not paired.
bool overlaps_horizontally(const TextChunk& a, const TextChunk& b) {
  return a.bbox.x1 > b.bbox.x0 && b.bbox.x1 > a.bbox.x0;
}

// Also strict: lines that only touch vertically do not overlap.
bool overlaps_vertically(const VisualLine& a, const VisualLine& b) {
  return std::min(a.bbox.y1, b.bbox.y1) > std::max(a.bbox.y0, b.bbox.y0);
}

MergedHeader sorted_by_centre(std::vector<TextChunk> chunks) {
  // Stable, so chunks with equal centres keep their input order; `texts` is filled after the sort
  // so it stays aligned with `chunks`.
  std::stable_sort(chunks.begin(), chunks.end(), [](const TextChunk& a, const TextChunk& b) {
    return layout::less_nan_last(centre_x(a), centre_x(b));
  });
  MergedHeader merged;
  for (const auto& chunk : chunks) {
    merged.texts.push_back(chunk.text);
  }
  merged.chunks = std::move(chunks);
  return merged;
}

std::optional<HeaderInfo> two_line_header(const layout::PageLayout& page,
                                          const ParserConfig& config, std::size_t start_line,
                                          std::size_t i) {
  // Line i is the lower half and i-1 the upper; the pair may not reach above `start_line`, so i
  // must exceed it.
  if (i <= start_line) {
    return std::nullopt;
  }
  const VisualLine& upper = page.lines[i - 1];
  const VisualLine& lower = page.lines[i];
  const TextSource source = text_source(page);
  // The upper line is rejected when it is too long, or when it holds dates or amounts with fewer
  // than two typed cells, which marks it as a data row.
  if (upper.chunks.size() > kMaxHeaderChunks ||
      (has_data_chunk(upper) &&
       extract_header_keywords(upper.chunks, config, source).typed_positions.size() <
           kMinTypedUpperCells)) {
    return std::nullopt;
  }
  auto merged = two_line_pair_and_merge(upper, lower);
  if (!merged) {
    return std::nullopt;
  }
  // Typing runs on the merged texts, so a label split over two lines is matched whole, e.g. upper
  // "Value" over lower "Date" becomes "VALUE DATE".
  HeaderKeywords found = type_texts(merged->texts, config, source);
  if (!is_complete(found, config)) {
    return std::nullopt;
  }
  log::debug(kTarget, "Found two-line header at lines {}-{}: {}", i - 1, i,
             corvelle::debug(keyword_texts(found.keywords)));
  // `line_index` is i, the lower line, so rows start below both lines; the merged line takes the
  // lower line's page.
  return HeaderInfo{VisualLine::create(std::move(merged->chunks), lower.page),
                    {upper, lower},
                    std::move(found.keywords),
                    i,
                    std::move(found.unsided)};
}

std::optional<HeaderInfo> multi_line_header(const layout::PageLayout& page,
                                            const ParserConfig& config, std::size_t start_line,
                                            std::size_t i) {
  const auto& lines = page.lines;
  // Candidates are the anchor plus every line from `start_line` onward whose vertical extent
  // overlaps the anchor's, i.e. cells the layout split into separate lines at about the same
  // height.
  const VisualLine& anchor = lines[i];
  std::vector<std::size_t> candidates{i};
  for (std::size_t k = i; k > start_line; --k) {
    if (overlaps_vertically(lines[k - 1], anchor)) {
      candidates.push_back(k - 1);
    }
  }
  for (std::size_t k = i + 1; k < lines.size(); ++k) {
    if (overlaps_vertically(lines[k], anchor)) {
      candidates.push_back(k);
    }
  }
  if (candidates.size() < 2) {
    return std::nullopt;
  }
  // Put into line order, the top-to-bottom order the merge expects.
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::size_t> kept;
  for (const std::size_t k : candidates) {
    // Unlike the two-line case, any line with a date or amount chunk is dropped here, however many
    // cells it types.
    if (lines[k].chunks.size() <= kMaxHeaderChunks && !has_data_chunk(lines[k])) {
      kept.push_back(k);
    }
  }
  if (kept.size() < 2) {
    return std::nullopt;
  }
  log::debug(kTarget, "Trying multi-line header with {} lines at indices {}", kept.size(),
             index_list(kept));
  std::vector<VisualLine> kept_lines;
  for (const std::size_t k : kept) {
    kept_lines.push_back(lines[k]);
  }
  auto merged = multi_line_vertical_pair_and_merge(kept_lines);
  if (!merged) {
    return std::nullopt;
  }
  HeaderKeywords found = type_texts(merged->texts, config, text_source(page));
  if (!is_complete(found, config)) {
    return std::nullopt;
  }
  log::debug(kTarget, "Found multi-line header at lines {}: {}", index_list(kept),
             corvelle::debug(keyword_texts(found.keywords)));
  // `line_index` is the highest kept index, so rows start after the lowest header line.
  return HeaderInfo{VisualLine::create(std::move(merged->chunks), anchor.page),
                    std::move(kept_lines), std::move(found.keywords), kept.back(),
                    std::move(found.unsided)};
}

// Union-find over chunk numbers, with full path compression.
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }

  // Recursive; every node on the path is pointed straight at the root, so later finds on those
  // nodes take one step.
  std::size_t find(std::size_t k) {
    if (parent_[k] == k) {
      return k;
    }
    const std::size_t root = find(parent_[k]);
    parent_[k] = root;
    return root;
  }

  // Hangs a's root under b's root; joining chunks already in one set changes nothing.
  void join(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra != rb) {
      parent_[ra] = rb;
    }
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

TextSource text_source(const layout::PageLayout& page) {
  return page.from_ocr ? TextSource::Ocr : TextSource::TextLayer;
}

HeaderKeywords extract_header_keywords(const std::vector<TextChunk>& chunks,
                                       const ParserConfig& config, TextSource source) {
  std::vector<std::string> upper;
  upper.reserve(chunks.size());
  for (const auto& chunk : chunks) {
    upper.push_back(unicode::to_upper(chunk.text));
  }
  return typed_cells(std::move(upper), config, source);
}

std::optional<HeaderInfo> find_header(const layout::PageLayout& page, const ParserConfig& config,
                                      std::size_t start_line) {
  // Per line, the order is single line, then pair with the line above, then vertically overlapping
  // lines. The first complete header wins, so a line complete on its own is never merged with its
  // neighbours.
  for (std::size_t i = start_line; i < page.lines.size(); ++i) {
    const VisualLine& line = page.lines[i];
    // Over-long lines are skipped entirely, also as the lower half or anchor of a merged header.
    if (line.chunks.size() > kMaxHeaderChunks) {
      continue;
    }
    HeaderKeywords found = extract_header_keywords(line.chunks, config, text_source(page));
    // A line with dates or amounts needs min_header_matches typed or unsided cells even to be
    // tried as the base of a merged header.
    if (has_data_chunk(line) && header_cells(found) < config.min_header_matches) {
      continue;
    }
    if (is_complete(found, config)) {
      log::debug(kTarget, "Found single-line header at line {}: {}", i,
                 corvelle::debug(keyword_texts(found.keywords)));
      HeaderInfo header = HeaderInfo::create(i, line, std::move(found.keywords));
      header.unsided = std::move(found.unsided);
      return header;
    }
    if (auto header = two_line_header(page, config, start_line, i)) {
      return header;
    }
    if (auto header = multi_line_header(page, config, start_line, i)) {
      return header;
    }
  }
  log::debug(kTarget, "No header found in page {}", page.page_index);
  return std::nullopt;
}

std::optional<MergedHeader> two_line_pair_and_merge(const VisualLine& upper,
                                                    const VisualLine& lower) {
  std::vector<std::optional<std::size_t>> partner_of_lower(lower.chunks.size());
  std::vector<bool> upper_paired(upper.chunks.size(), false);
  // Every overlapping upper/lower pair is recorded, and a second overlap for either chunk rejects
  // both lines, e.g. an upper "Amount" spanning lower "Debit" and "Credit".
  for (std::size_t u = 0; u < upper.chunks.size(); ++u) {
    for (std::size_t l = 0; l < lower.chunks.size(); ++l) {
      if (!overlaps_horizontally(upper.chunks[u], lower.chunks[l])) {
        continue;
      }
      if (upper_paired[u] || partner_of_lower[l]) {
        log::trace(kTarget,
                   "Two-line header rejected: one-to-many pairing detected at '{}' and '{}'",
                   upper.chunks[u].text, lower.chunks[l].text);
        return std::nullopt;
      }
      upper_paired[u] = true;
      partner_of_lower[l] = u;
    }
  }

  // Lower chunks come first, merged with their partner where they have one, then the unpaired
  // upper chunks follow; the final sort by centre restores left-to-right order.
  std::vector<TextChunk> chunks;
  for (std::size_t l = 0; l < lower.chunks.size(); ++l) {
    const TextChunk& low = lower.chunks[l];
    if (!partner_of_lower[l]) {
      chunks.push_back(low);
      continue;
    }
    const TextChunk& up = upper.chunks[*partner_of_lower[l]];
    // Upper text comes first, the box is the union of both and the page is the lower chunk's. Kind
    // Other means a merged cell never counts as a date or amount.
    chunks.push_back(TextChunk{up.text + " " + low.text, up.bbox.united(low.bbox), low.page,
                               layout::ChunkKind::Other});
  }
  for (std::size_t u = 0; u < upper.chunks.size(); ++u) {
    if (!upper_paired[u]) {
      chunks.push_back(upper.chunks[u]);
    }
  }
  return sorted_by_centre(std::move(chunks));
}

std::optional<MergedHeader> multi_line_vertical_pair_and_merge(
    const std::vector<VisualLine>& lines) {
  struct Cell {
    const TextChunk* chunk;
    std::size_t line;  // position in `lines`
  };
  std::vector<Cell> cells;
  // Cells point into `lines`, which this call never changes, so the pointers stay valid
  // throughout.
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (const auto& chunk : lines[line].chunks) {
      cells.push_back(Cell{&chunk, line});
    }
  }

  DisjointSets sets(cells.size());
  for (std::size_t a = 0; a < cells.size(); ++a) {
    for (std::size_t b = a + 1; b < cells.size(); ++b) {
      if (cells[a].line != cells[b].line &&
          overlaps_horizontally(*cells[a].chunk, *cells[b].chunk)) {
        sets.join(a, b);
      }
    }
  }

  // Groups in the order of their first cell, so that equal centres keep a fixed order.
  std::vector<std::vector<std::size_t>> groups;
  // Maps each set root to its group index; try_emplace inserts only on a root's first cell.
  std::map<std::size_t, std::size_t> group_of_root;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const auto [entry, added] = group_of_root.try_emplace(sets.find(k), groups.size());
    if (added) {
      groups.emplace_back();
    }
    groups[entry->second].push_back(k);
  }

  for (const auto& group : groups) {
    std::set<std::size_t> group_lines;
    for (const std::size_t k : group) {
      if (!group_lines.insert(cells[k].line).second) {
        log::trace(kTarget, "Multi-line header rejected: one-to-many pairing detected");
        return std::nullopt;
      }
    }
  }

  std::vector<TextChunk> chunks;
  for (auto& group : groups) {
    // Members are ordered by line, top to bottom since `lines` is; after the check above, each
    // group holds at most one cell per line.
    std::stable_sort(group.begin(), group.end(),
                     [&](std::size_t a, std::size_t b) { return cells[a].line < cells[b].line; });
    // Starts from the top member, while the merged cell's page is the bottom member's.
    TextChunk merged{cells[group.front()].chunk->text, cells[group.front()].chunk->bbox,
                     cells[group.back()].chunk->page, layout::ChunkKind::Other};
    for (std::size_t m = 1; m < group.size(); ++m) {
      const TextChunk& member = *cells[group[m]].chunk;
      merged.text += " " + member.text;
      merged.bbox = merged.bbox.united(member.bbox);
    }
    chunks.push_back(std::move(merged));
  }
  return sorted_by_centre(std::move(chunks));
}

}  // namespace corvelle::parser::table
