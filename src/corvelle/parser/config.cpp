#include "corvelle/parser/config.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <utility>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/text.hpp"
#include "corvelle/core/unicode.hpp"

namespace corvelle::parser {

namespace {

constexpr std::string_view kTarget = "corvelle::parser::config";

constexpr float kGapJumpFactor = 2.5f;            // of the table's typical line gap
constexpr std::size_t kMinHeaderMatches = 3;      // typed header cells
constexpr std::size_t kMaxAccountLineChunks = 6;  // chunks of an account heading line

// Below these letter counts (UTF-8 bytes) the loose stages would match almost anything.
constexpr std::size_t kMinLettersLength = 4;
constexpr std::size_t kMinTruncationLength = 5;
constexpr std::size_t kMinSubstitutionLength = 8;
constexpr std::size_t kMaxMissingTrailingBytes = 2;
// A currency sign may follow the letters of its country ("S$", "HK$").
constexpr std::size_t kMaxCurrencySignPrefix = 2;  // letters
// Shorter side keywords ("IN", "CR") are also ordinary words of amount headings ("Amount in
// USD"), so outside parentheses they do not decide an amount heading's side.
constexpr std::size_t kMinSideKeywordLength = 3;  // UTF-8 bytes

// The three-letter codes of the currencies in use, sorted: a code glued to a heading
// ("Balance(EUR)") is a unit, another short word in its place is not.
// clang-format off
constexpr auto kCurrencyCodes = std::to_array<std::string_view>({
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BGN",
    "BHD", "BIF", "BMD", "BND", "BOB", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD", "CAD", "CDF", "CHF",
    "CLP", "CNY", "COP", "CRC", "CUC", "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN",
    "ETB", "EUR", "FJD", "FKP", "GBP", "GEL", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD", "HNL",
    "HRK", "HTG", "HUF", "IDR", "ILS", "INR", "IQD", "IRR", "ISK", "JMD", "JOD", "JPY", "KES", "KGS",
    "KHR", "KMF", "KPW", "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LYD", "MAD",
    "MDL", "MGA", "MKD", "MMK", "MNT", "MOP", "MRU", "MUR", "MVR", "MWK", "MXN", "MYR", "MZN", "NAD",
    "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP", "PKR", "PLN", "PYG", "QAR",
    "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD", "SHP", "SLE", "SLL", "SOS",
    "SRD", "SSP", "STN", "SVC", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP", "TRY", "TTD", "TWD",
    "TZS", "UAH", "UGX", "USD", "UYU", "UZS", "VED", "VES", "VND", "VUV", "WST", "XAF", "XCD", "XCG",
    "XOF", "XPF", "YER", "ZAR", "ZMW", "ZWG", "ZWL",
});
// clang-format on
static_assert(std::is_sorted(kCurrencyCodes.begin(), kCurrencyCodes.end()), "searched by halves");

// Currencies as statements abbreviate them in a heading's unit ("Rs.", "kr", "zł", "元"),
// upper-cased and sorted by their UTF-8 bytes. Other short words there ("FX", "OD", "VAT") name
// other amounts.
// clang-format off
constexpr auto kCurrencyAbbreviations = std::to_array<std::string_view>({
    "DH", "FCFA", "FR", "FT", "KR", "KČ", "LEI", "R", "RM", "RMB", "RP", "RS", "TL", "ZŁ", "元",
    "円",
});
// clang-format on
static_assert(std::is_sorted(kCurrencyAbbreviations.begin(), kCurrencyAbbreviations.end()),
              "searched by halves");

// Parentheses as headings print them: ASCII, and the full-width forms of CJK text ("金额（元）").
constexpr auto kOpeningParentheses = std::to_array<std::string_view>({"(", "（"});
constexpr auto kClosingParentheses = std::to_array<std::string_view>({")", "）"});

using KeywordList = std::vector<std::string> locale::ColumnTypeKeywords::*;

constexpr std::array<std::pair<ColumnType, KeywordList>, 12> kKeywordLists = {{
    {ColumnType::Date, &locale::ColumnTypeKeywords::date},
    {ColumnType::TransactionDate, &locale::ColumnTypeKeywords::transaction_date},
    {ColumnType::PostDate, &locale::ColumnTypeKeywords::post_date},
    {ColumnType::ValueDate, &locale::ColumnTypeKeywords::value_date},
    {ColumnType::Description, &locale::ColumnTypeKeywords::description},
    {ColumnType::Amount, &locale::ColumnTypeKeywords::amount},
    {ColumnType::Debit, &locale::ColumnTypeKeywords::debit},
    {ColumnType::Credit, &locale::ColumnTypeKeywords::credit},
    {ColumnType::Balance, &locale::ColumnTypeKeywords::balance},
    {ColumnType::CheckNumber, &locale::ColumnTypeKeywords::check_number},
    {ColumnType::Reference, &locale::ColumnTypeKeywords::reference},
    {ColumnType::TransactionType, &locale::ColumnTypeKeywords::transaction_type},
}};

std::string remove_all(std::string_view text, std::string_view needle) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t found = text.find(needle); found != std::string_view::npos;
       found = text.find(needle, pos)) {
    out.append(text.substr(pos, found - pos));
    pos = found + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The characters of `text` for which `keep` holds, in order.
template <class Keep>
std::string filtered(std::string_view text, Keep keep) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (keep(unicode::next_char(text, pos))) {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string letters_only(std::string_view text) {
  return filtered(text, [](char32_t c) { return unicode::is_alphabetic(c); });
}

// `text` without the leading and trailing characters that are neither letters nor digits.
std::string_view cleaned_form(std::string_view text) {
  std::size_t first = std::string_view::npos;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c)) {
      if (first == std::string_view::npos) {
        first = start;
      }
      end = pos;
    }
  }
  return first == std::string_view::npos ? std::string_view() : text.substr(first, end - first);
}

// The bytes of the closing parenthesis that ends `text`; 0 when none does.
std::size_t closing_parenthesis(std::string_view text) {
  for (const std::string_view closing : kClosingParentheses) {
    if (text.ends_with(closing)) {
      return closing.size();
    }
  }
  return 0;
}

// A header cell that ends in parentheses: the heading before them and the word they hold,
// without the full stop of an abbreviation ("Rs.", "Dr.").
struct Parenthesised {
  std::string_view heading;
  std::string_view marker;
};

std::optional<Parenthesised> parenthesised_ending(std::string_view text) {
  const std::size_t closing = closing_parenthesis(text);
  if (closing == 0) {
    return std::nullopt;
  }
  const std::string_view inside = text.substr(0, text.size() - closing);
  std::size_t open = std::string_view::npos;
  std::size_t opening_size = 0;
  for (const std::string_view opening : kOpeningParentheses) {
    const std::size_t found = inside.rfind(opening);
    if (found != std::string_view::npos && (open == std::string_view::npos || found > open)) {
      open = found;
      opening_size = opening.size();
    }
  }
  if (open == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view marker = inside.substr(open + opening_size);
  if (marker.ends_with('.')) {
    marker.remove_suffix(1);
  }
  const Parenthesised ending{unicode::trim(text.substr(0, open)), marker};
  if (ending.heading.empty() || ending.marker.empty()) {
    return std::nullopt;
  }
  return ending;
}

bool is_ascii_upper(char32_t c) {
  return c >= U'A' && c <= U'Z';
}

// A currency sign, alone or after the letters of its country.
bool is_currency_sign(std::string_view text) {
  const std::u32string chars = unicode::decode(text);
  return !chars.empty() && chars.size() <= kMaxCurrencySignPrefix + 1 &&
         u_charType(static_cast<UChar32>(chars.back())) == U_CURRENCY_SYMBOL &&
         std::all_of(chars.begin(), chars.end() - 1, is_ascii_upper);
}

// Whether upper-cased `text` is a unit that a heading may carry without naming another column:
// a currency sign, code or abbreviation, one of the locale's currency words, or the "S" of
// plural amounts. Sides are told apart before.
bool is_unit(std::string_view text, const std::vector<std::string>& currency_words) {
  return text == "S" || std::binary_search(kCurrencyCodes.begin(), kCurrencyCodes.end(), text) ||
         std::binary_search(kCurrencyAbbreviations.begin(), kCurrencyAbbreviations.end(), text) ||
         is_currency_sign(text) ||
         std::find(currency_words.begin(), currency_words.end(), text) != currency_words.end();
}

std::string join_words(const std::vector<std::string_view>& words) {
  std::string out;
  for (const std::string_view word : words) {
    if (!out.empty()) {
      out += ' ';
    }
    out.append(word);
  }
  return out;
}

// The first word of `text` that is all ASCII digits with a byte length in `length`.
std::optional<std::string> account_number_in(std::string_view text,
                                             std::pair<std::size_t, std::size_t> length) {
  for (const std::string_view word : unicode::split_whitespace(text)) {
    if (word.size() >= length.first && word.size() <= length.second &&
        text::all_ascii_digits(word)) {
      return std::string(word);
    }
  }
  return std::nullopt;
}

// Whether `a` and `b` differ at exactly one of their first min(length) characters.
bool differ_in_one_char(std::string_view a, std::string_view b) {
  const std::u32string x = unicode::decode(a);
  const std::u32string y = unicode::decode(b);
  const std::size_t n = std::min(x.size(), y.size());
  std::size_t differences = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) {
      ++differences;
    }
  }
  return differences == 1;
}

// One keyword in the forms the stages compare.
struct PreparedKeyword {
  ColumnType type;
  std::size_t stored_length;  // bytes of the keyword as stored, which decides ties
  std::string upper;
  std::string compact;     // upper without white space
  std::size_t word_count;  // words of upper
  std::string words;       // words of upper joined by single spaces
  std::string letters;     // alphabetic characters of upper
};

std::vector<PreparedKeyword> prepare(
    const std::map<ColumnType, std::vector<std::string>>& column_keywords) {
  std::vector<PreparedKeyword> prepared;
  for (const auto& [type, keywords] : column_keywords) {
    for (const std::string& keyword : keywords) {
      std::string upper = unicode::to_upper(keyword);
      const auto words = unicode::split_whitespace(upper);
      prepared.push_back(PreparedKeyword{type, keyword.size(), upper,
                                         unicode::without_white_space(upper), words.size(),
                                         join_words(words), letters_only(upper)});
    }
  }
  return prepared;
}

// The header search types many cells against one configuration, and transforming every keyword
// for each cell dominated its cost; the forms of the last keyword map seen are kept, checked
// against the map's contents on every call.
const std::vector<PreparedKeyword>& prepared_forms(
    const std::map<ColumnType, std::vector<std::string>>& column_keywords) {
  thread_local std::map<ColumnType, std::vector<std::string>> source;
  thread_local std::vector<PreparedKeyword> forms;
  if (forms.empty() || source != column_keywords) {
    source = column_keywords;
    forms = prepare(column_keywords);
  }
  return forms;
}

// The passing keyword that is longest as stored; the first of equal length wins.
template <class Passes>
const PreparedKeyword* longest_passing(const std::vector<PreparedKeyword>& keywords,
                                       Passes passes) {
  const PreparedKeyword* winner = nullptr;
  for (const PreparedKeyword& keyword : keywords) {
    if (passes(keyword) && (winner == nullptr || keyword.stored_length > winner->stored_length)) {
      winner = &keyword;
    }
  }
  return winner;
}

// The one side (Debit or Credit) a passing keyword names; nothing when none or both do.
template <class Passes>
std::optional<ColumnType> named_side(const std::vector<PreparedKeyword>& keywords, Passes passes) {
  const auto names = [&](ColumnType side) {
    return std::any_of(keywords.begin(), keywords.end(), [&](const PreparedKeyword& k) {
      return k.type == side && k.stored_length >= kMinSideKeywordLength && passes(k);
    });
  };
  const bool debit = names(ColumnType::Debit);
  const bool credit = names(ColumnType::Credit);
  if (debit == credit) {
    return std::nullopt;
  }
  return debit ? ColumnType::Debit : ColumnType::Credit;
}

// The side (Debit or Credit) of which `text` is a keyword, upper-cased: "DR", "OUT", "HABEN".
std::optional<ColumnType> side_named_by(const std::vector<PreparedKeyword>& keywords,
                                        std::string_view text) {
  const auto found = std::find_if(keywords.begin(), keywords.end(), [&](const PreparedKeyword& k) {
    return (k.type == ColumnType::Debit || k.type == ColumnType::Credit) && k.upper == text;
  });
  if (found == keywords.end()) {
    return std::nullopt;
  }
  return found->type;
}

}  // namespace

ParserConfig ParserConfig::from_locale(const locale::Locale& locale) {
  ParserConfig config;
  for (const auto& [type, list] : kKeywordLists) {
    config.column_keywords.emplace(type, locale.keywords.columns.*list);
  }
  config.date_formats.push_back(locale.date_formats.primary_format);
  config.date_formats.insert(config.date_formats.end(),
                             locale.date_formats.alternative_formats.begin(),
                             locale.date_formats.alternative_formats.end());
  config.stop_rules.emplace_back(FooterKeyword{locale.keywords.table_end_keywords});
  config.stop_rules.emplace_back(GapJump{kGapJumpFactor});
  config.locale_code = locale.code;
  config.number_format = locale.number_format;
  for (std::string& pattern : config.number_format.negative_patterns) {
    pattern = remove_all(pattern, "{n}");
  }
  config.required_columns = {ColumnType::Date};
  config.period_separators = locale.keywords.period_separators;
  config.section_markers = locale.keywords.section_markers.section_start;
  config.noise_filters = locale.keywords.noise_filters;
  config.currency_words = locale.currency_words;
  config.min_header_matches = kMinHeaderMatches;
  config.max_account_line_chunks = kMaxAccountLineChunks;
  return config;
}

namespace {

// A header cell's column type, with the trace line that tells a loose match.
struct Match {
  ColumnType type;
  std::string trace;  // empty after a strict stage, and when trace lines are not written
};

// A loose stage's match. Header cells are matched on every line of every page, so its trace line
// is only made when it will be written.
template <typename... Args>
Match loose_match(ColumnType type, fmt::format_string<Args...> format, Args&&... args) {
  if (!log::enabled(log::Level::Trace, kTarget)) {
    return Match{type, {}};
  }
  return Match{type, fmt::format(format, std::forward<Args>(args)...)};
}

std::optional<Match> match_cell(const std::vector<PreparedKeyword>& keywords,
                                const std::vector<std::string>& currency_words,
                                std::string_view text, TextSource source);

// A heading with a side in parentheses. After a balance the side is the balance's sign, and the
// column stays a balance. Any other heading takes that side when it is an amount or already that
// side, or when heading and side read together name it ("MONEY OUT"): so "AMOUNT(DR)" and
// "AMOUNT(CR)" are typed alike, and no repair of the heading alone ("MONEY" -> "MONEY IN") can
// give the other side. Otherwise the cell names no column.
std::optional<Match> sided_match(const std::vector<PreparedKeyword>& keywords,
                                 const std::vector<std::string>& currency_words,
                                 std::string_view text, const Parenthesised& ending,
                                 ColumnType side, TextSource source) {
  const auto heading = match_cell(keywords, currency_words, ending.heading, source);
  if (heading && heading->type == ColumnType::Balance) {
    return loose_match(heading->type, "Side match: '{}' -> '{}' matched {}", text, ending.heading,
                       locale::to_string(heading->type));
  }
  const std::string together = fmt::format("{} {}", ending.heading, ending.marker);
  bool named = heading && (heading->type == ColumnType::Amount || heading->type == side);
  if (!named) {
    const auto both = match_cell(keywords, currency_words, together, source);
    named = both && both->type == side;
  }
  if (!named) {
    return std::nullopt;
  }
  return loose_match(side, "Side match: '{}' -> '{}' matched {}", text, together,
                     locale::to_string(side));
}

// The column type `text` names. A heading matched again inside it leaves only the outer trace.
std::optional<Match> match_cell(const std::vector<PreparedKeyword>& keywords,
                                const std::vector<std::string>& currency_words,
                                std::string_view text, TextSource source) {
  const std::string upper = unicode::to_upper(text);

  if (const auto* hit =
          longest_passing(keywords, [&](const PreparedKeyword& k) { return k.upper == upper; })) {
    return Match{hit->type, {}};
  }

  const std::string compact = unicode::without_white_space(upper);
  if (const auto* hit = longest_passing(
          keywords, [&](const PreparedKeyword& k) { return k.compact == compact; })) {
    return Match{hit->type, {}};
  }

  // A side in parentheses decides before the words do, which pass over short sides ("AMOUNT
  // (DR)") that are also ordinary words of amount headings.
  const auto ending = parenthesised_ending(upper);
  if (ending) {
    if (const auto side = side_named_by(keywords, ending->marker)) {
      return sided_match(keywords, currency_words, text, *ending, *side, source);
    }
  }

  const auto words = unicode::split_whitespace(upper);
  if (words.size() >= 2) {
    const auto among_words = [&](const PreparedKeyword& k) {
      if (k.word_count == 1) {
        return std::find(words.begin(), words.end(), k.words) != words.end();
      }
      return k.word_count >= 2 && upper.find(k.words) != std::string::npos;
    };
    if (const auto* hit = longest_passing(keywords, among_words)) {
      // "DEBIT AMOUNT" holds money going out: the longer AMOUNT must not lose the sign.
      if (hit->type == ColumnType::Amount) {
        return Match{named_side(keywords, among_words).value_or(hit->type), {}};
      }
      return Match{hit->type, {}};
    }
  }

  const std::string_view cleaned = cleaned_form(upper);
  if (!cleaned.empty() && cleaned != upper) {
    const auto* hit =
        longest_passing(keywords, [&](const PreparedKeyword& k) { return k.upper == cleaned; });
    if (hit != nullptr) {
      return loose_match(hit->type, "OCR-cleaned match: '{}' -> '{}' matched {}", text, cleaned,
                         locale::to_string(hit->type));
    }
  }

  if (ending && is_unit(ending->marker, currency_words)) {
    if (const auto match = match_cell(keywords, currency_words, ending->heading, source)) {
      return loose_match(match->type, "Unit match: '{}' -> '{}' matched {}", text, ending->heading,
                         locale::to_string(match->type));
    }
  }

  const std::string letters = letters_only(upper);
  if (letters.size() < kMinLettersLength) {
    return std::nullopt;
  }

  if (letters != upper) {
    const auto* hit =
        longest_passing(keywords, [&](const PreparedKeyword& k) { return k.letters == letters; });
    if (hit != nullptr) {
      return loose_match(hit->type, "Letters-only match: '{}' -> '{}' matched {}", text, letters,
                         locale::to_string(hit->type));
    }
  }

  // A text layer neither loses trailing letters nor misreads one: the repairs below would only
  // turn kerned cells such as "Paym ent" into other columns' keywords.
  if (source != TextSource::Ocr) {
    return std::nullopt;
  }

  if (letters.size() >= kMinTruncationLength) {
    const auto* hit = longest_passing(keywords, [&](const PreparedKeyword& k) {
      return k.letters.size() > letters.size() &&
             k.letters.size() <= letters.size() + kMaxMissingTrailingBytes &&
             k.letters.starts_with(letters);
    });
    if (hit != nullptr) {
      return loose_match(hit->type,
                         "OCR-truncation match: '{}' matched {} (missing trailing chars)", text,
                         locale::to_string(hit->type));
    }
  }

  if (letters.size() >= kMinSubstitutionLength) {
    const auto* hit = longest_passing(keywords, [&](const PreparedKeyword& k) {
      return k.letters.size() == letters.size() && differ_in_one_char(k.letters, letters);
    });
    if (hit != nullptr) {
      return loose_match(hit->type,
                         "OCR-substitution match: '{}' matched {} (single char substitution)", text,
                         locale::to_string(hit->type));
    }
  }

  return std::nullopt;
}

// The type `match` gives, its trace written.
std::optional<ColumnType> traced(const std::optional<Match>& match) {
  if (!match) {
    return std::nullopt;
  }
  if (!match->trace.empty()) {
    log::trace(kTarget, "{}", match->trace);
  }
  return match->type;
}

bool is_side(std::optional<ColumnType> type) {
  return type == ColumnType::Debit || type == ColumnType::Credit;
}

// A cell's heading without the parentheses that end it, upper-cased and without white space: the
// cells of one pair of side headings share it ("Amount" and "Amount(Cr)").
std::string heading_of(std::string_view text) {
  const std::string upper = unicode::to_upper(text);
  const auto ending = parenthesised_ending(upper);
  return unicode::without_white_space(ending ? ending->heading : std::string_view(upper));
}

// Gives the partner of each cell whose parentheses mark its side the other side. The partner is
// the one other cell of the same heading that holds amounts: a cell named an amount ("Amount",
// "Amount(£)"), or else one that names no column ("Amount(Or)", a side misread). A pair marked on
// both cells leaves the other cells of its heading ("Amount(VAT)") as they are. Where the sides
// cannot be told (a side marked twice, or more than one cell to take the other side), the
// heading's amount cells are left untyped and listed as unsided.
void pair_sides(const std::vector<std::string>& texts,
                const std::vector<std::optional<ColumnType>>& marked, HeaderCells& cells) {
  std::vector<std::string> headings;
  headings.reserve(texts.size());
  for (const std::string& text : texts) {
    headings.push_back(heading_of(text));
  }
  std::vector<bool> seen(texts.size(), false);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (seen[i] || !marked[i] || !is_side(cells.types[i])) {
      continue;
    }
    std::vector<std::size_t> sided;
    std::vector<std::size_t> named;    // amount cells without a side
    std::vector<std::size_t> unnamed;  // cells naming no column, without a side
    for (std::size_t j = 0; j < texts.size(); ++j) {
      if (headings[j] != headings[i]) {
        continue;
      }
      seen[j] = true;
      if (marked[j] && is_side(cells.types[j])) {
        sided.push_back(j);
      } else if (!marked[j] && cells.types[j] == ColumnType::Amount) {
        named.push_back(j);
      } else if (!marked[j] && !cells.types[j]) {
        unnamed.push_back(j);
      }
    }
    const auto debits = std::count_if(sided.begin(), sided.end(), [&](std::size_t j) {
      return cells.types[j] == ColumnType::Debit;
    });
    if (sided.size() == 2 && debits == 1) {
      continue;
    }
    const std::vector<std::size_t>& partners = sided.size() > 1 || !named.empty() ? named : unnamed;
    if (sided.size() == 1 && partners.size() <= 1) {
      if (!partners.empty()) {
        const ColumnType side =
            cells.types[i] == ColumnType::Debit ? ColumnType::Credit : ColumnType::Debit;
        cells.types[partners.front()] = side;
        log::trace(kTarget, "Pair match: '{}' -> {} beside '{}'", texts[partners.front()],
                   locale::to_string(side), texts[i]);
      }
      continue;
    }
    log::trace(kTarget, "Sides of the amounts under '{}' cannot be told apart", headings[i]);
    sided.insert(sided.end(), partners.begin(), partners.end());
    for (const std::size_t j : sided) {
      cells.types[j].reset();
      cells.unsided.push_back(j);
    }
  }
  std::sort(cells.unsided.begin(), cells.unsided.end());
}

}  // namespace

std::optional<ColumnType> ParserConfig::match_column_type(std::string_view text,
                                                          TextSource source) const {
  return traced(match_cell(prepared_forms(column_keywords), currency_words, text, source));
}

HeaderCells ParserConfig::match_header_cells(const std::vector<std::string>& texts,
                                             TextSource source) const {
  const auto& keywords = prepared_forms(column_keywords);
  HeaderCells cells;
  cells.types.reserve(texts.size());
  std::vector<std::optional<ColumnType>> marked(texts.size());
  bool paired = false;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    cells.types.push_back(traced(match_cell(keywords, currency_words, texts[i], source)));
    // Only a cell that ends in a parenthesis can hold a side in one.
    if (closing_parenthesis(texts[i]) > 0) {
      const std::string upper = unicode::to_upper(texts[i]);
      if (const auto ending = parenthesised_ending(upper)) {
        marked[i] = side_named_by(keywords, ending->marker);
        paired = paired || (marked[i] && is_side(cells.types[i]));
      }
    }
  }
  if (paired) {
    pair_sides(texts, marked, cells);
  }
  return cells;
}

std::optional<hooks::AccountSectionInfo> ParserConfig::match_account_pattern(
    std::string_view text) const {
  const std::string compact = unicode::without_white_space(unicode::to_upper(text));
  for (const AccountPattern& pattern : account_patterns) {
    const bool all_present =
        std::all_of(pattern.keywords.begin(), pattern.keywords.end(), [&](const std::string& k) {
          return compact.find(unicode::without_white_space(unicode::to_upper(k))) !=
                 std::string::npos;
        });
    if (!all_present) {
      continue;
    }
    std::optional<std::string> number;
    if (pattern.number_length) {
      number = account_number_in(text, *pattern.number_length);
    }
    log::trace(kTarget, "Account pattern matched: '{}' -> type={}, number={}", text,
               pattern.account_type, debug(number));
    return hooks::AccountSectionInfo{std::move(number), pattern.account_type};
  }
  return std::nullopt;
}

}  // namespace corvelle::parser
