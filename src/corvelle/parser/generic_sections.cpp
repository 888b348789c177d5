/*
 * Decides whether a visual line opens an account section. The configuration's account patterns are
 * tried first, and only when any exist and the line has at most config.max_account_line_chunks
 * chunks. The bank hook set is tried next, when one is present. Either way, an account number the
 * match left empty is filled from the hooks' extractor when hooks exist. A config match therefore
 * still returns, without its number, when hooks is null.
 */
#include "corvelle/parser/generic_sections.hpp"

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::parser::generic {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::generic";

}  // namespace

std::optional<hooks::AccountSectionInfo> detect_account_section(const layout::VisualLine& line,
                                                                const hooks::BankHooks* hooks,
                                                                const ParserConfig& config) {
  const std::string text = line.text();
  const std::size_t chunk_count = line.chunks.size();

  // A line with too many chunks skips the pattern match but can still be matched by the hooks
  // below.
  if (!config.account_patterns.empty() && chunk_count <= config.max_account_line_chunks) {
    const std::string upper = unicode::to_upper(text);
    // This block only logs; a line mentioning CHECKING or SAVINGS is traced whether or not a
    // pattern then matches.
    if (upper.find("CHECKING") != std::string::npos || upper.find("SAVINGS") != std::string::npos) {
      log::trace(kTarget, "Account candidate: '{}' (words: {}, has_digits: {})", text, chunk_count,
                 text::has_ascii_digit(text));
    }
    if (auto info = config.match_account_pattern(text)) {
      if (!info->account_number && hooks != nullptr) {
        info->account_number = hooks->extract_account_number(text);
      }
      log::debug(kTarget, "Detected account section via config: type={}, number={}",
                 info->account_type, debug(info->account_number));
      return info;
    }
  }

  if (hooks == nullptr) {
    return std::nullopt;
  }
  auto info = hooks->detect_account_section(line);
  if (!info) {
    return std::nullopt;
  }
  if (!info->account_number) {
    info->account_number = hooks->extract_account_number(text);
  }
  log::debug(kTarget, "Detected account section via hook: type={}, number={}", info->account_type,
             debug(info->account_number));
  return info;
}

}  // namespace corvelle::parser::generic
