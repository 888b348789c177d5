#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/log.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/parser/config.hpp"

namespace corvelle::parser {
namespace {

using locale::registry::get_locale;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::string_view kConfigTarget = "corvelle::parser::config";

ParserConfig config_of(std::string_view code) {
  return ParserConfig::from_locale(get_locale(code));
}

std::vector<ColumnType> keyed_types(const ParserConfig& config) {
  std::vector<ColumnType> types;
  for (const auto& [type, keywords] : config.column_keywords) {
    types.push_back(type);
  }
  return types;
}

TEST(ParserConfigFromLocale, HasTwelveKeywordListsInColumnTypeOrder) {
  for (const std::string_view code : locale::registry::instance().available_locales()) {
    SCOPED_TRACE(code);
    const locale::Locale& locale = get_locale(code);
    const ParserConfig config = ParserConfig::from_locale(locale);
    EXPECT_THAT(
        keyed_types(config),
        ElementsAre(ColumnType::Date, ColumnType::TransactionDate, ColumnType::PostDate,
                    ColumnType::ValueDate, ColumnType::Description, ColumnType::Amount,
                    ColumnType::Debit, ColumnType::Credit, ColumnType::Balance,
                    ColumnType::CheckNumber, ColumnType::Reference, ColumnType::TransactionType));
    EXPECT_EQ(config.column_keywords.at(ColumnType::PostDate), locale.keywords.columns.post_date);
    EXPECT_EQ(config.column_keywords.at(ColumnType::Reference), locale.keywords.columns.reference);
    EXPECT_EQ(config.column_keywords.at(ColumnType::TransactionType),
              locale.keywords.columns.transaction_type);
    EXPECT_EQ(config.locale_code, code);
    EXPECT_EQ(config.required_columns, std::vector<ColumnType>{ColumnType::Date});
    EXPECT_TRUE(config.account_patterns.empty());
    EXPECT_FALSE(config.multi_line_header.has_value());
    EXPECT_EQ(config.min_header_matches, 3u);
    EXPECT_EQ(config.max_account_line_chunks, 6u);
    EXPECT_EQ(config.period_separators, locale.keywords.period_separators);
    EXPECT_EQ(config.noise_filters, locale.keywords.noise_filters);
    EXPECT_EQ(config.currency_words, locale.currency_words);
    EXPECT_EQ(config.number_format.thousands_separator, locale.number_format.thousands_separator);
    EXPECT_EQ(config.number_format.decimal_separator, locale.number_format.decimal_separator);
    ASSERT_EQ(config.stop_rules.size(), 2u);
    EXPECT_EQ(config.stop_rules[0], StopRule(FooterKeyword{locale.keywords.table_end_keywords}));
    EXPECT_EQ(config.stop_rules[1], StopRule(GapJump{2.5f}));
    EXPECT_EQ(config, ParserConfig::from_locale(locale));
  }
  EXPECT_TRUE(config_of("zh_CN").column_keywords.at(ColumnType::TransactionType).empty());
}

TEST(ParserConfigFromLocale, FrenchFooterRuleHasNoKeywords) {
  const ParserConfig config = config_of("fr_FR");
  EXPECT_THAT(config.stop_rules, ElementsAre(StopRule(FooterKeyword{}), StopRule(GapJump{2.5f})));
  EXPECT_THAT(config.noise_filters.footnote_markers, ElementsAre("(1)", "(2)", "(*)"));
}

TEST(ParserConfigFromLocale, NegativePatternsKeepOnlyTheirSigns) {
  EXPECT_THAT(config_of("en_US").number_format.negative_patterns,
              ElementsAre("-", "()", "-", "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x88\x92"));
  EXPECT_THAT(config_of("de_DE").number_format.negative_patterns, ElementsAre("-", "-"));
  EXPECT_THAT(config_of("fr_FR").number_format.negative_patterns, ElementsAre("-", "-"));
  EXPECT_THAT(config_of("zh_CN").number_format.negative_patterns, ElementsAre("-", "()"));

  locale::Locale twice = locale::registry::create_en_us_locale();
  twice.number_format.negative_patterns = {"{n}<{n}>"};
  EXPECT_THAT(ParserConfig::from_locale(twice).number_format.negative_patterns, ElementsAre("<>"));
}

TEST(ParserConfigFromLocale, DateFormatsStartWithThePrimaryOne) {
  EXPECT_THAT(config_of("en_US").date_formats,
              ElementsAre("MM/dd/yyyy", "MM/dd/yy", "MM/dd", "MM-dd", "yyyy-MM-dd", "MMM dd, yyyy",
                          "dd MMM yyyy", "MMMM dd, yyyy"));
  EXPECT_THAT(config_of("de_DE").date_formats,
              ElementsAre("dd.MM.yyyy", "dd.MM.yy", "dd.MM", "d. MMMM yyyy"));
}

TEST(ParserConfigFromLocale, SectionMarkersAreTheOpeningHeadingsOnly) {
  EXPECT_THAT(config_of("en_US").section_markers,
              ElementsAre("TRANSACTION DETAIL", "TRANSACTION DETAILS", "ACCOUNT ACTIVITY",
                          "TRANSACTION HISTORY"));
}

struct MatchCase {
  std::string locale;
  std::string text;
  std::optional<ColumnType> expected;
  std::string trace;  // the one trace line expected, or empty for none
};

TEST(MatchColumnType, CascadeFromExactToSubstitution) {
  const std::optional<ColumnType> none;
  // clang-format off
  const std::vector<MatchCase> cases = {
    // exact
    {"en_US", "Date", ColumnType::Date, ""},
    {"en_US", "Date(UTC)", ColumnType::Date, ""},
    {"en_US", "date", ColumnType::Date, ""},
    {"en_US", "Trans", ColumnType::TransactionDate, ""},
    // white space removed on both sides
    {"en_US", "Chk#", ColumnType::CheckNumber, ""},
    {"en_US", "Transaction  Description", ColumnType::Description, ""},
    // words: a one-word keyword equal to a word, or a spaced keyword inside the text
    {"en_US", "Trans. Date", ColumnType::Date, ""},
    {"en_US", "Ending balance:", ColumnType::Balance, ""},
    {"en_US", "Date Posted", ColumnType::Date, ""},
    {"en_US", "DEBIT AMOUNT", ColumnType::Debit, ""},
    {"en_US", "Withdrawal Amount", ColumnType::Debit, ""},
    // punctuation around the text
    {"en_US", "*Amount*", ColumnType::Amount,
     "OCR-cleaned match: '*Amount*' -> 'AMOUNT' matched Amount"},
    {"en_US", "Amount:", ColumnType::Amount,
     "OCR-cleaned match: 'Amount:' -> 'AMOUNT' matched Amount"},
    // a unit glued to the heading in parentheses
    {"en_US", "Amount(s)", ColumnType::Amount,
     "Unit match: 'Amount(s)' -> 'AMOUNT' matched Amount"},
    {"en_US", "Balance(EUR)", ColumnType::Balance,
     "Unit match: 'Balance(EUR)' -> 'BALANCE' matched Balance"},
    {"en_US", "Amount(S$)", ColumnType::Amount,
     "Unit match: 'Amount(S$)' -> 'AMOUNT' matched Amount"},
    {"en_US", "Amount($)", ColumnType::Amount,
     "OCR-cleaned match: 'Amount($)' -> 'AMOUNT' matched Amount"},
    {"en_US", "Amount(Rs.)", ColumnType::Amount,
     "Unit match: 'Amount(Rs.)' -> 'AMOUNT' matched Amount"},
    {"en_US", "Amount(HKD$)", none, ""},
    {"en_US", "(USD)", none, ""},
    // a side in parentheses gives an amount heading that side, and is a balance's sign
    {"en_GB", "Money(out)", ColumnType::Debit,
     "Side match: 'Money(out)' -> 'MONEY OUT' matched Debit"},
    {"en_US", "Balance(Cr)", ColumnType::Balance,
     "Side match: 'Balance(Cr)' -> 'BALANCE' matched Balance"},
    {"en_US", "Amount(Dr)", ColumnType::Debit,
     "Side match: 'Amount(Dr)' -> 'AMOUNT DR' matched Debit"},
    {"en_US", "Amount (in)", ColumnType::Credit,
     "Side match: 'Amount (in)' -> 'AMOUNT IN' matched Credit"},
    // letters only
    {"en_US", "De-scription", ColumnType::Description,
     "Letters-only match: 'De-scription' -> 'DESCRIPTION' matched Description"},
    {"en_US", "T-Y-P-E", ColumnType::TransactionType,
     "Letters-only match: 'T-Y-P-E' -> 'TYPE' matched TransactionType"},
    {"en_US", "R.E.F.", none, ""},
    // one or two trailing letters lost
    {"en_US", "Balan", ColumnType::Balance,
     "OCR-truncation match: 'Balan' matched Balance (missing trailing chars)"},
    {"en_US", "Descripti", ColumnType::Description,
     "OCR-truncation match: 'Descripti' matched Description (missing trailing chars)"},
    {"en_US", "TRANSACTION", ColumnType::Reference,
     "OCR-truncation match: 'TRANSACTION' matched Reference (missing trailing chars)"},
    {"en_US", "DESCRIPT", none, ""},
    // one letter misread
    {"en_US", "Descriptlon", ColumnType::Description,
     "OCR-substitution match: 'Descriptlon' matched Description (single char substitution)"},
    {"en_US", "DESCRIPTI0N", none, ""},
    {"en_US", "DATEUTC", none, ""},
    // too few letters, or nothing close enough
    {"en_US", "Amt", none, ""},
    {"en_US", "Txn", none, ""},
    {"en_US", "Bal", none, ""},
    {"en_US", "Posted", none, ""},
    {"en_US", "Withdrawals/Debits", none, ""},
    {"en_US", "", none, ""},
    {"en_US", "  ", none, ""},
    // lengths count bytes: accented letters take two, Chinese characters three
    {"fr_FR", "Débi", ColumnType::Debit,
     "OCR-truncation match: 'Débi' matched Debit (missing trailing chars)"},
    {"fr_FR", "Entree", none, ""},
    {"fr_FR", "crédit", ColumnType::Credit, ""},
    // recognition drops accents: the accent-free twins match exactly
    {"fr_FR", "Debit", ColumnType::Debit, ""},
    {"fr_FR", "Credit", ColumnType::Credit, ""},
    {"de_DE", "Verfügbar", ColumnType::Balance, ""},
    {"zh_CN", "起息目", ColumnType::ValueDate,
     "OCR-substitution match: '起息目' matched ValueDate (single char substitution)"},
    {"zh_CN", "交易日", ColumnType::Reference,
     "OCR-substitution match: '交易日' matched Reference (single char substitution)"},
    {"zh_CN", "金额(元)", ColumnType::Amount, "Unit match: '金额(元)' -> '金额' matched Amount"},
    {"zh_CN", "借", ColumnType::Debit, ""},
  };
  // clang-format on
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.locale + " '" + c.text + "'");
    const ParserConfig config = config_of(c.locale);
    log::Capture capture;
    EXPECT_EQ(config.match_column_type(c.text, TextSource::Ocr), c.expected);
    const auto traces = capture.messages(log::Level::Trace, kConfigTarget);
    if (c.trace.empty()) {
      EXPECT_TRUE(traces.empty());
    } else {
      EXPECT_THAT(traces, ElementsAre(c.trace));
    }
    EXPECT_EQ(capture.records().size(), traces.size());
  }
}

// A cell's type when it is read by OCR and from a text layer.
struct BySourceCase {
  std::string locale;
  std::string text;
  std::optional<ColumnType> ocr;
  std::optional<ColumnType> text_layer;
};

// Missing trailing letters and a misread letter are OCR damage; in a text layer such cells are
// kerned fragments or other words, and repairing them types them as another column's keyword.
TEST(MatchColumnType, TextLayerCellsGetNoLetterRepairs) {
  const std::optional<ColumnType> none;
  // clang-format off
  const std::vector<BySourceCase> cases = {
    {"en_US", "Paym ent", ColumnType::Debit, none},
    {"en_US", "Money", ColumnType::Credit, none},
    {"en_US", "Balan", ColumnType::Balance, none},
    {"en_US", "Descriptlon", ColumnType::Description, none},
    {"fr_FR", "Débi", ColumnType::Debit, none},
    {"zh_CN", "起息目", ColumnType::ValueDate, none},
    // spaces, punctuation and letters spread apart are repaired in both
    {"en_US", "De t ails", ColumnType::Description, ColumnType::Description},
    {"en_US", "De-scription", ColumnType::Description, ColumnType::Description},
    {"en_US", "*Amount*", ColumnType::Amount, ColumnType::Amount},
    {"en_US", "Chk#", ColumnType::CheckNumber, ColumnType::CheckNumber},
    {"en_US", "Paid out", ColumnType::Debit, ColumnType::Debit},
    {"en_US", "Amount(s)", ColumnType::Amount, ColumnType::Amount},
    {"en_GB", "Balance(GBP)", ColumnType::Balance, ColumnType::Balance},
    // the singular detail heading names the description column in both
    {"en_US", "Transaction Detail", ColumnType::Description, ColumnType::Description},
    {"en_GB", "TRANSACTION DETAIL", ColumnType::Description, ColumnType::Description},
  };
  // clang-format on
  for (const BySourceCase& c : cases) {
    SCOPED_TRACE(c.locale + " '" + c.text + "'");
    const ParserConfig config = config_of(c.locale);
    EXPECT_EQ(config.match_column_type(c.text, TextSource::Ocr), c.ocr);
    log::Capture capture;
    EXPECT_EQ(config.match_column_type(c.text, TextSource::TextLayer), c.text_layer);
    if (!c.text_layer) {
      EXPECT_THAT(capture.records(), IsEmpty());
    }
  }
}

// Only a unit in parentheses is passed over: a currency sign or code, a currency's printed
// abbreviation, a currency word of the locale, the "s" of plural amounts. A side there (a
// Debit or Credit keyword: Dr, Cr, in, out, and the locale's own), glued or spaced, gives an
// amount heading that side, and so does a heading named that side together with it; it never
// leaves a plain amount, nor on a scanned page does a repair of the heading alone turn it into
// the other side. Other headings with a side name no column; a balance stays a balance.
TEST(MatchColumnType, OnlyAUnitInParenthesesIsPassedOver) {
  const std::optional<ColumnType> none;
  const ColumnType amount = ColumnType::Amount;
  const ColumnType debit = ColumnType::Debit;
  const ColumnType credit = ColumnType::Credit;
  const ColumnType balance = ColumnType::Balance;
  // clang-format off
  const std::vector<BySourceCase> cases = {
    // units
    {"en_US", "Amount(s)", amount, amount},
    {"en_US", "Amount(S$)", amount, amount},
    {"en_US", "Amount(HK$)", amount, amount},
    {"en_US", "Amount(₹)", amount, amount},
    {"en_US", "Amount(USD)", amount, amount},
    {"en_US", "Balance(EUR)", balance, balance},
    {"en_GB", "Balance(GBP)", balance, balance},
    {"en_US", "Amount($)", amount, amount},
    {"de_DE", "Betrag(Euro)", amount, amount},
    {"zh_CN", "金额(元)", amount, amount},
    {"zh_CN", "余额(人民币)", balance, balance},
    {"en_US", "Amount(Rs)", amount, amount},
    {"en_US", "Amount(Rs.)", amount, amount},
    {"en_US", "Amount(RM)", amount, amount},
    {"en_US", "Amount(kr)", amount, amount},
    {"en_US", "Amount(Ft)", amount, amount},
    {"en_US", "Amount (Rs)", amount, amount},
    {"en_US", "Balance(zł)", balance, balance},
    {"en_US", "Amount(kr.)", amount, amount},
    // sides named by the heading and its side together
    {"en_GB", "Money(out)", debit, debit},
    {"en_GB", "Money(in)", credit, credit},
    {"en_GB", "Money (out)", debit, debit},
    {"en_GB", "Paid(out)", debit, debit},
    {"en_US", "Amount(out)", debit, debit},
    {"en_US", "Debit(Dr)", debit, debit},
    {"de_DE", "Betrag(Soll)", debit, debit},
    {"de_DE", "Betrag(Haben)", credit, credit},
    {"zh_CN", "金额(借)", debit, debit},
    {"zh_CN", "金额(贷)", credit, credit},
    {"fr_FR", "Montant(Débit)", debit, debit},
    // an amount heading takes the side, glued or spaced, alike for both sides of a pair
    {"en_US", "Amount(Dr)", debit, debit},
    {"en_US", "Amount(Cr)", credit, credit},
    {"en_US", "Amount(in)", credit, credit},
    {"en_US", "Amount (Dr)", debit, debit},
    {"en_US", "Amount (Cr)", credit, credit},
    {"en_US", "Amount (out)", debit, debit},
    {"en_US", "Amount (in)", credit, credit},
    {"en_US", "Amount(Dr.)", debit, debit},
    {"en_US", "Amount(Debit)", debit, debit},
    {"en_US", "Amount (credit)", credit, credit},
    {"de_DE", "Betrag (Haben)", credit, credit},
    {"fr_FR", "Montant (Crédit)", credit, credit},
    {"zh_CN", "金额 (借)", debit, debit},
    // a side that its heading does not name as one: no column
    {"en_US", "Credit(Dr)", none, none},
    {"en_US", "Date(in)", none, none},
    {"en_US", "Description (Cr)", none, none},
    // a balance stays a balance, its side being its sign
    {"en_US", "Balance(Dr)", balance, balance},
    {"en_US", "Balance(Cr)", balance, balance},
    {"en_US", "Balance (Cr)", balance, balance},
    {"en_US", "Balance(Dr.)", balance, balance},
    {"de_DE", "Saldo(Haben)", balance, balance},
    // other short words are no units, whatever their script and length
    {"en_US", "Amount(VAT)", none, none},
    {"en_US", "Amount(NET)", none, none},
    {"en_GB", "Amount(FX)", none, none},
    {"en_GB", "Balance(OD)", none, none},
    {"en_US", "Amount(NO)", none, none},
    {"en_US", "Amount(x)", none, none},
    {"en_GB", "Amount(Or)", none, none},
    {"zh_CN", "金额(原币)", none, none},
    // currencies abbreviated as statements print them
    {"en_US", "Amount(Kč)", amount, amount},
    {"en_US", "Amount(R)", amount, amount},
    {"en_US", "Amount(RMB)", amount, amount},
    {"fr_FR", "Montant (FCFA)", amount, amount},
    // full-width parentheses, for a unit or a side, in every locale
    {"zh_CN", "金额（元）", amount, amount},
    {"zh_CN", "交易金额（元）", amount, amount},
    {"zh_CN", "支出（元）", debit, debit},
    {"zh_CN", "收入（元）", credit, credit},
    {"zh_CN", "余额（元）", balance, balance},
    {"zh_CN", "余额（人民币）", balance, balance},
    {"zh_CN", "金额（支出）", debit, debit},
    {"zh_CN", "金额 （收入）", credit, credit},
    {"zh_CN", "金额（原币）", none, none},
    {"en_GB", "Amount（Cr）", credit, credit},
    {"en_GB", "Balance（GBP）", balance, balance},
  };
  // clang-format on
  for (const BySourceCase& c : cases) {
    SCOPED_TRACE(c.locale + " '" + c.text + "'");
    const ParserConfig config = config_of(c.locale);
    EXPECT_EQ(config.match_column_type(c.text, TextSource::Ocr), c.ocr);
    EXPECT_EQ(config.match_column_type(c.text, TextSource::TextLayer), c.text_layer);
  }
}

// A side in the parentheses of one cell of a pair of headings gives the one other cell of that
// heading which holds amounts the other side, whichever side is marked: one named an amount
// before one that names no column (a misread side). A cell naming neither a side nor a currency
// beside a pair marked on both cells changes nothing. Where the sides cannot be told, the amount
// cells of the heading are left untyped and listed as unsided.
TEST(MatchHeaderCells, ASideMarkedOnOneCellOfAPairGivesItsPartnerTheOtherSide) {
  const std::optional<ColumnType> none;
  const ColumnType amount = ColumnType::Amount;
  const ColumnType debit = ColumnType::Debit;
  const ColumnType credit = ColumnType::Credit;
  const ColumnType balance = ColumnType::Balance;
  struct Case {
    std::string locale;
    std::vector<std::string> texts;
    std::vector<std::optional<ColumnType>> types;
    std::vector<std::size_t> unsided;
  };
  // clang-format off
  const std::vector<Case> cases = {
    // both cells marked
    {"en_GB", {"Date", "Amount(out)", "Amount(in)", "Balance"},
     {ColumnType::Date, debit, credit, balance}, {}},
    {"en_GB", {"Amount (Dr)", "Amount(Cr)"}, {debit, credit}, {}},
    {"en_GB", {"Amount(VAT)", "Amount(out)", "Amount(in)"}, {none, debit, credit}, {}},
    {"en_GB", {"Amount(Dr)", "Amount(Cr)", "Amount(VAT)"}, {debit, credit, none}, {}},
    {"zh_CN", {"金额（支出）", "金额（收入）", "余额（元）"}, {debit, credit, balance}, {}},
    // one cell marked: its partner takes the other side
    {"en_GB", {"Amount(Dr)", "Amount"}, {debit, credit}, {}},
    {"en_GB", {"Amount", "Amount(Cr)"}, {debit, credit}, {}},
    {"en_GB", {"Amount", "Amount (Cr)", "Balance"}, {debit, credit, balance}, {}},
    {"en_GB", {"Amount(Or)", "Amount(Cr)"}, {debit, credit}, {}},
    {"en_GB", {"Amount(0ut)", "Amount (Cr)"}, {debit, credit}, {}},
    {"en_GB", {"Amount(out)", "Amount(1n)", "Balance"}, {debit, credit, balance}, {}},
    {"en_GB", {"Amount(Dr)", "Amount(Rs)"}, {debit, credit}, {}},
    {"en_GB", {"Amount(VAT)", "Amount", "Amount(Cr)"}, {none, debit, credit}, {}},
    {"zh_CN", {"金额", "金额（收入）"}, {debit, credit}, {}},
    // no partner, or cells of other headings
    {"en_GB", {"Amount(Dr)", "Money in"}, {debit, credit}, {}},
    {"en_GB", {"Money(out)", "Amount(1n)"}, {debit, none}, {}},
    {"en_GB", {"Balance(Cr)", "Balance(x1)"}, {balance, none}, {}},
    {"en_GB", {"Amount(FX)", "Amount(£)"}, {none, amount}, {}},
    {"zh_CN", {"金额(原币)", "金额(人民币)"}, {none, amount}, {}},
    // sides that cannot be told
    {"en_GB", {"Amount(Cr)", "Amount(Cr)", "Balance"}, {none, none, balance}, {0, 1}},
    {"en_GB", {"Amount(Dr)", "Amount(Cr)", "Amount (Cr)"}, {none, none, none}, {0, 1, 2}},
    {"en_GB", {"Amount", "Amount(£)", "Amount(Dr)"}, {none, none, none}, {0, 1, 2}},
    {"en_GB", {"Amount(FX)", "Amount(VAT)", "Amount(in)", "Balance"},
     {none, none, none, balance}, {0, 1, 2}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + ::testing::PrintToString(c.texts));
    const ParserConfig config = config_of(c.locale);
    for (const TextSource source : {TextSource::TextLayer, TextSource::Ocr}) {
      const HeaderCells cells = config.match_header_cells(c.texts, source);
      EXPECT_EQ(cells.types, c.types);
      EXPECT_EQ(cells.unsided, c.unsided);
    }
  }
}

// A cell naming a side beside an amount keyword holds that side's amounts, whatever the keyword
// lengths; a cell naming both sides, or none, stays an amount column, and so does one whose only
// side word is a short one that other amount headings use too ("Amount in USD").
TEST(MatchColumnType, SideBesideAnAmountKeywordDecidesTheType) {
  const ParserConfig config = config_of("en_US");
  const std::vector<std::pair<std::string, ColumnType>> cases = {
      {"Debit Amount", ColumnType::Debit},        {"CREDIT AMOUNT", ColumnType::Credit},
      {"Debit $Amount", ColumnType::Debit},       {"Withdrawal Amount", ColumnType::Debit},
      {"Paid in amount", ColumnType::Credit},     {"DR CR AMOUNT", ColumnType::Amount},
      {"Transaction Amount", ColumnType::Amount}, {"Amount", ColumnType::Amount},
      {"Debit Balance", ColumnType::Balance},     {"Amount in USD", ColumnType::Amount},
      {"DR Amount", ColumnType::Amount},          {"Amount out", ColumnType::Debit},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    for (const TextSource source : {TextSource::TextLayer, TextSource::Ocr}) {
      EXPECT_EQ(config.match_column_type(text, source), expected);
    }
  }
  const ParserConfig german = config_of("de_DE");
  EXPECT_EQ(german.match_column_type("Betrag Soll", TextSource::TextLayer), ColumnType::Debit);
  EXPECT_EQ(german.match_column_type("Haben Betrag", TextSource::TextLayer), ColumnType::Credit);
}

// Equal-length keywords of different types tie; the earlier column type wins, on every run.
TEST(MatchColumnType, TiesGoToTheEarlierColumnType) {
  const ParserConfig config = config_of("en_US");
  EXPECT_EQ(config.match_column_type("DR CR", TextSource::TextLayer), ColumnType::Debit);
}

TEST(MatchColumnType, LongestKeywordWinsAndTheFirstOfEqualLength) {
  ParserConfig config;
  config.column_keywords = {{ColumnType::Date, {"AB", "CD"}},
                            {ColumnType::Reference, {"XY", "LONGER"}},
                            {ColumnType::Balance, {"EF"}}};
  EXPECT_EQ(config.match_column_type("EF CD", TextSource::TextLayer), ColumnType::Date);
  EXPECT_EQ(config.match_column_type("EF XY", TextSource::TextLayer), ColumnType::Balance);
  EXPECT_EQ(config.match_column_type("EF LONGER AB", TextSource::TextLayer), ColumnType::Reference);
}

TEST(MatchColumnType, UsesFullCaseMapping) {
  ParserConfig config;
  config.column_keywords = {{ColumnType::Description, {"STRASSE"}}};
  EXPECT_EQ(config.match_column_type("Straße", TextSource::TextLayer), ColumnType::Description);
}

TEST(MatchColumnType, SeesChangedKeywords) {
  ParserConfig config = config_of("en_US");
  EXPECT_EQ(config.match_column_type("Libellé", TextSource::TextLayer), std::nullopt);
  config.column_keywords[ColumnType::Description].push_back("LIBELLÉ");
  EXPECT_EQ(config.match_column_type("Libellé", TextSource::TextLayer), ColumnType::Description);
  config.column_keywords.clear();
  EXPECT_EQ(config.match_column_type("Date", TextSource::TextLayer), std::nullopt);
}

TEST(MatchColumnType, EmptyKeywordMapMatchesNothing) {
  const ParserConfig config;
  EXPECT_EQ(config.match_column_type("DATE", TextSource::TextLayer), std::nullopt);
  EXPECT_EQ(config.match_column_type("Descriptlon", TextSource::Ocr), std::nullopt);
}

}  // namespace
}  // namespace corvelle::parser
