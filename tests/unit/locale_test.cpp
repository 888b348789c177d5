/*
 * Tests the built-in locales and the registry that serves them. Per locale it checks list sizes,
 * separators and the day-first flag, that compared keywords are stored upper-cased and valid
 * UTF-8, the exact bytes of non-ASCII entries, and list order. It also checks that en_GB differs
 * from en_US only in named fields and that each creation returns a fresh value. For the registry
 * it covers lookup, warning fallback, in-place replacement and the fatal missing-default
 * invariant. Registry warnings are captured to show when they are, and are not, written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "corvelle/core/debug_format.hpp"
#include "corvelle/core/log.hpp"
#include "corvelle/core/unicode.hpp"
#include "corvelle/locale/registry.hpp"
#include "corvelle/locale/types.hpp"

namespace corvelle::locale {
namespace {

using registry::get_locale;

// Log target of registry messages, used to pick out its warnings.
constexpr std::string_view kRegistryTarget = "corvelle::locale::registry";

// One row of expected counts per locale; the table rows fill these fields in declaration order, so
// reordering fields breaks every row.
struct ListCounts {
  std::string code;
  // Twelve counts, in the same order as column_counts returns them.
  std::vector<std::size_t> columns;  // date .. transaction_type
  std::size_t section_start, section_end;
  std::vector<std::size_t> account_types;  // checking, savings, credit_card, business
  std::size_t period_separators, table_end;
  std::vector<std::size_t> noise;  // summary, legal footer, footnote
  std::size_t alternative_formats, months, month_names;
  std::size_t negative_patterns, currency_symbols, unique, common;
  bool day_first;
  char32_t thousands, decimal;
};

// The order here must match the columns field of ListCounts and the rows of the table.
std::vector<std::size_t> column_counts(const ColumnTypeKeywords& c) {
  return {c.date.size(),         c.transaction_date.size(), c.post_date.size(),
          c.value_date.size(),   c.description.size(),      c.amount.size(),
          c.debit.size(),        c.credit.size(),           c.balance.size(),
          c.check_number.size(), c.reference.size(),        c.transaction_type.size()};
}

// Counts every spelling across all months, so en_US has 12 months but 24 names, and zh_CN has 0 of
// each.
std::size_t count_month_names(const MonthNames& months) {
  return std::accumulate(months.begin(), months.end(), std::size_t{0},
                         [](std::size_t n, const auto& entry) { return n + entry.second.size(); });
}

// Each row lists, in order, the column counts, section markers, account types, period separators,
// table-end keywords, noise filters, then formats, months, names, negative patterns, currency
// symbols, unique and common hints, the day-first flag and both separators.
TEST(BuiltinLocales, ListSizesAndFormats) {
  // clang-format off
  const std::vector<ListCounts> cases = {
    {"en_US", {2, 5, 4, 2, 11, 3, 11, 9, 8, 8, 11, 4}, 4, 3, {3, 2, 5, 3}, 4, 30, {0, 0, 0},
     7, 12, 24, 6, 1, 5, 6, false, U',', U'.'},
    {"en_GB", {2, 5, 4, 2, 11, 3, 11, 9, 8, 8, 11, 4}, 4, 3, {3, 2, 5, 3}, 4, 30, {0, 0, 0},
     5, 12, 24, 6, 3, 6, 4, true, U',', U'.'},
    {"de_DE", {1, 1, 2, 3, 4, 2, 4, 4, 3, 2, 4, 0}, 3, 3, {2, 2, 1, 2}, 3, 4, {0, 0, 0},
     3, 12, 23, 2, 2, 10, 0, true, U'.', U','},
    {"fr_FR", {1, 4, 4, 4, 16, 4, 6, 6, 5, 3, 10, 0}, 2, 3, {2, 2, 1, 1}, 3, 0, {11, 8, 3},
     6, 12, 20, 2, 2, 9, 1, true, U' ', U','},
    {"zh_CN", {1, 1, 1, 2, 4, 2, 3, 3, 2, 2, 3, 0}, 2, 2, {2, 2, 2, 2}, 3, 4, {0, 0, 0},
     3, 0, 0, 2, 3, 10, 0, false, U',', U'.'},
  };
  // clang-format on
  log::Capture capture;
  for (const ListCounts& expected : cases) {
    SCOPED_TRACE(expected.code);
    const Locale& locale = get_locale(expected.code);
    EXPECT_EQ(locale.code, expected.code);
    const Keywords& k = locale.keywords;
    EXPECT_EQ(column_counts(k.columns), expected.columns);
    EXPECT_EQ(k.section_markers.section_start.size(), expected.section_start);
    EXPECT_EQ(k.section_markers.section_end.size(), expected.section_end);
    EXPECT_EQ((std::vector<std::size_t>{
                  k.account_types.checking.size(), k.account_types.savings.size(),
                  k.account_types.credit_card.size(), k.account_types.business.size()}),
              expected.account_types);
    EXPECT_EQ(k.period_separators.size(), expected.period_separators);
    EXPECT_EQ(k.table_end_keywords.size(), expected.table_end);
    EXPECT_EQ((std::vector<std::size_t>{k.noise_filters.summary_lines.size(),
                                        k.noise_filters.legal_footer_lines.size(),
                                        k.noise_filters.footnote_markers.size()}),
              expected.noise);
    EXPECT_EQ(locale.date_formats.alternative_formats.size(), expected.alternative_formats);
    EXPECT_EQ(locale.date_formats.month_names.size(), expected.months);
    EXPECT_EQ(count_month_names(locale.date_formats.month_names), expected.month_names);
    EXPECT_EQ(locale.number_format.negative_patterns.size(), expected.negative_patterns);
    EXPECT_EQ(locale.currency_symbols.size(), expected.currency_symbols);
    EXPECT_EQ(locale.detection_hints.unique_keywords.size(), expected.unique);
    EXPECT_EQ(locale.detection_hints.common_keywords.size(), expected.common);
    // No built-in locale sets extra_hint.
    EXPECT_FALSE(locale.detection_hints.extra_hint.has_value());
    EXPECT_EQ(locale.detection_hints.day_first, expected.day_first);
    EXPECT_EQ(locale.number_format.thousands_separator, expected.thousands);
    EXPECT_EQ(locale.number_format.decimal_separator, expected.decimal);
  }
  // Building and looking up all five locales must write no registry warning.
  EXPECT_TRUE(capture.messages(log::Level::Warn, kRegistryTarget).empty());
}

// Keywords compare with upper-cased page text, so a keyword stored in another case never matches.
TEST(BuiltinLocales, ComparedKeywordsAreStoredUpperCased) {
  // Walks every registered code, so a locale added later is checked too.
  for (const std::string_view code : registry::instance().available_locales()) {
    SCOPED_TRACE(code);
    const Locale& locale = get_locale(code);
    const Keywords& k = locale.keywords;
    const ColumnTypeKeywords& c = k.columns;
    // Only lists compared with upper-cased page text are checked. Period separators and month
    // names are left out because they hold mixed case, such as "through".
    const std::vector<const std::vector<std::string>*> lists = {
        &c.date,
        &c.transaction_date,
        &c.post_date,
        &c.value_date,
        &c.description,
        &c.amount,
        &c.debit,
        &c.credit,
        &c.balance,
        &c.check_number,
        &c.reference,
        &c.transaction_type,
        &k.section_markers.section_start,
        &k.section_markers.section_end,
        &k.table_end_keywords,
        &k.noise_filters.summary_lines,
        &k.noise_filters.legal_footer_lines,
        &locale.currency_words,
        &locale.detection_hints.unique_keywords,
        &locale.detection_hints.common_keywords};
    for (const auto* list : lists) {
      for (const std::string& keyword : *list) {
        // to_upper leaves an all-upper-case keyword unchanged, so any lower-case letter makes this
        // fail.
        EXPECT_EQ(unicode::to_upper(keyword), keyword);
        EXPECT_TRUE(unicode::is_valid_utf8(keyword));
      }
    }
  }
}

// Expected values are written as byte escapes so they do not depend on how the source file is
// encoded.
TEST(BuiltinLocales, NonAsciiEntriesAreByteExact) {
  const Locale& en_us = get_locale("en_US");
  EXPECT_THAT(en_us.number_format.negative_patterns,
              testing::ElementsAre("-{n}", "({n})", "{n}-", "\xE2\x80\x93{n}", "\xE2\x80\x94{n}",
                                   "\xE2\x88\x92{n}"));
  EXPECT_EQ(get_locale("en_GB").currency_symbols, (std::vector<char32_t>{0xA3, 0x20AC, U'$'}));

  const Locale& de_de = get_locale("de_DE");
  EXPECT_EQ(de_de.keywords.columns.credit[1], "EING\xC3\x84NGE");
  EXPECT_EQ(de_de.keywords.columns.balance[2], "VERF\xC3\x9CGBAR");
  EXPECT_EQ(de_de.keywords.table_end_keywords[1], "SCHLUSSSALDO");
  EXPECT_EQ(de_de.date_formats.month_names.at(3),
            (std::vector<std::string>{"M\xC3\xA4rz", "M\xC3\xA4r"}));

  const Locale& fr_fr = get_locale("fr_FR");
  // The literal is split because a hex escape keeps reading hex digits, and a following "a" would
  // be taken as part of the escape.
  EXPECT_EQ(fr_fr.display_name,
            "Fran\xC3\xA7"
            "ais (France)");
  EXPECT_EQ(fr_fr.keywords.columns.check_number[0], "N\xC2\xB0 CH\xC3\x88QUE");
  EXPECT_EQ(fr_fr.keywords.columns.transaction_date[2], "DATE D'OP\xC3\x89RATION");
  EXPECT_EQ(fr_fr.keywords.columns.amount[2], "MONTANT (\xE2\x82\xAC)");
  EXPECT_EQ(fr_fr.date_formats.month_names.at(8), (std::vector<std::string>{"ao\xC3\xBBt"}));
  // fr_FR groups thousands with a plain space, which is why the classifier reads a no-break space
  // as Other.
  EXPECT_EQ(fr_fr.number_format.thousands_separator, U'\x20');

  const Locale& zh_cn = get_locale("zh_CN");
  EXPECT_EQ(zh_cn.display_name, "\xE4\xB8\xAD\xE6\x96\x87 (\xE7\xAE\x80\xE4\xBD\x93)");
  EXPECT_EQ(zh_cn.keywords.columns.debit[2], "\xE5\x80\x9F");
  EXPECT_EQ(zh_cn.keywords.columns.credit[2], "\xE8\xB4\xB7");
  // Split for the same reason: a following "d" is a hex digit and would be absorbed into the
  // escape.
  EXPECT_EQ(zh_cn.date_formats.alternative_formats[1],
            "yyyy\xE5\xB9\xB4MM\xE6\x9C\x88"
            "dd\xE6\x97\xA5");
  EXPECT_EQ(zh_cn.currency_symbols, (std::vector<char32_t>{0xA5, 0xFFE5, U'$'}));
}

TEST(BuiltinLocales, ListOrderIsKept) {
  const Locale& en_us = get_locale("en_US");
  EXPECT_THAT(en_us.keywords.columns.date, testing::ElementsAre("DATE", "DATE(UTC)"));
  EXPECT_EQ(en_us.keywords.table_end_keywords.front(), "ENDING BALANCE");
  // Index 18 pins a middle entry, and the asterisks are stored as part of the keyword.
  EXPECT_EQ(en_us.keywords.table_end_keywords[18], "PERIODIC *FINANCE CHARGE*");
  EXPECT_EQ(en_us.keywords.table_end_keywords.back(), "OVERDRAFT");
  EXPECT_THAT(en_us.date_formats.month_names.at(9),
              testing::ElementsAre("September", "Sep", "Sept"));
  EXPECT_EQ(en_us.date_formats.primary_format, "MM/dd/yyyy");
  EXPECT_THAT(en_us.keywords.period_separators, testing::ElementsAre("through", "to", "-", "thru"));
  EXPECT_THAT(get_locale("fr_FR").keywords.noise_filters.footnote_markers,
              testing::ElementsAre("(1)", "(2)", "(*)"));
}

// Copies en_US values into the fields en_GB is expected to change, then demands full equality, so
// a difference in any other field fails the test.
TEST(BuiltinLocales, EnGbDiffersFromEnUsOnlyInItsOwnFields) {
  const Locale& en_us = get_locale("en_US");
  // Taken by value so the copy can be edited without touching the registry's locale.
  Locale en_gb = get_locale("en_GB");
  EXPECT_EQ(en_gb.display_name, "English (United Kingdom)");
  EXPECT_EQ(en_gb.date_formats.primary_format, "dd/MM/yyyy");
  EXPECT_THAT(en_gb.date_formats.alternative_formats,
              testing::ElementsAre("dd/MM/yy", "dd/MM", "d MMMM yyyy", "d MMM yyyy", "yyyy-MM-dd"));
  EXPECT_THAT(en_gb.detection_hints.unique_keywords,
              testing::ElementsAre("MONEY IN", "MONEY OUT", "PAID IN", "PAID OUT", "SORT CODE",
                                   "CURRENT ACCOUNT"));
  EXPECT_THAT(en_gb.detection_hints.common_keywords,
              testing::ElementsAre("DATE", "DESCRIPTION", "AMOUNT", "BALANCE"));

  en_gb.code = en_us.code;
  en_gb.display_name = en_us.display_name;
  en_gb.date_formats.primary_format = en_us.date_formats.primary_format;
  en_gb.date_formats.alternative_formats = en_us.date_formats.alternative_formats;
  en_gb.currency_symbols = en_us.currency_symbols;
  en_gb.detection_hints.unique_keywords = en_us.detection_hints.unique_keywords;
  en_gb.detection_hints.common_keywords = en_us.detection_hints.common_keywords;
  en_gb.detection_hints.day_first = en_us.detection_hints.day_first;
  EXPECT_EQ(en_gb, en_us);
}

// Each create function returns a new value. Clearing the copy's date list leaves the registry's
// en_US with its 2 entries.
TEST(BuiltinLocales, CreationReturnsFreshEqualLocales) {
  Locale first = registry::create_en_us_locale();
  EXPECT_EQ(first, registry::create_en_us_locale());
  EXPECT_EQ(first, get_locale("en_US"));
  first.keywords.columns.date.clear();
  EXPECT_EQ(get_locale("en_US").keywords.columns.date.size(), 2u);
  EXPECT_EQ(registry::create_de_de_locale(), get_locale("de_DE"));
  EXPECT_EQ(registry::create_fr_fr_locale(), get_locale("fr_FR"));
}

// instance() returns the same object on every call; the default locale is en_US.
TEST(LocaleRegistry, ListsTheFiveBuiltinCodesInRegistrationOrder) {
  EXPECT_THAT(registry::instance().available_locales(),
              testing::ElementsAre("en_US", "en_GB", "de_DE", "fr_FR", "zh_CN"));
  EXPECT_EQ(registry::instance().default_locale().code, "en_US");
  EXPECT_EQ(&registry::instance(), &registry::instance());
}

// Repeated lookups return the same object, and a found code logs nothing at all.
TEST(LocaleRegistry, KnownCodeIsFoundWithoutLogAndAlwaysTheSameLocale) {
  log::Capture capture;
  const Locale& first = get_locale("fr_FR");
  EXPECT_EQ(first.code, "fr_FR");
  EXPECT_EQ(&first, &get_locale("fr_FR"));
  EXPECT_TRUE(capture.records().empty());
}

// Lookup is exact: a different case, a dash or an empty code each returns the default object and
// writes one warning that names the code.
TEST(LocaleRegistry, UnknownCodeFallsBackToEnUsWithWarning) {
  for (const std::string code : {"xx_XX", "EN_US", "en-US", ""}) {
    SCOPED_TRACE(code);
    log::Capture capture;
    const Locale& locale = get_locale(code);
    EXPECT_EQ(&locale, &registry::instance().default_locale());
    EXPECT_EQ(locale.code, "en_US");
    EXPECT_THAT(capture.messages(log::Level::Warn, kRegistryTarget),
                testing::ElementsAre("Locale '" + code + "' not found, falling back to 'en_US'"));
  }
}

// Re-registering en_US keeps its first position and replaces its content. A code that was never
// registered returns nullptr from find.
TEST(LocaleRegistry, RegisteringTheSameCodeReplacesInPlace) {
  registry::LocaleRegistry local{"en_US"};
  local.register_locale(registry::create_en_us_locale());
  local.register_locale(registry::create_de_de_locale());
  Locale replacement = registry::create_en_us_locale();
  replacement.display_name = "replaced";
  local.register_locale(replacement);
  EXPECT_THAT(local.available_locales(), testing::ElementsAre("en_US", "de_DE"));
  EXPECT_EQ(local.default_locale().display_name, "replaced");
  EXPECT_EQ(local.find("fr_FR"), nullptr);
}

// Asking for a default locale that was never registered is a death test, exiting with code 101 and
// this message.
TEST(LocaleRegistry, MissingDefaultLocaleIsABrokenInvariant) {
  registry::LocaleRegistry local{"en_US"};
  local.register_locale(registry::create_de_de_locale());
  EXPECT_EXIT(local.default_locale(), testing::ExitedWithCode(101),
              "Default locale must be registered");
}

// to_string and debug print enum names. debug prints a vector in brackets and a present optional
// as Some(...).
TEST(LocaleTypes, ValueNames) {
  EXPECT_EQ(to_string(ColumnType::TransactionDate), "TransactionDate");
  EXPECT_EQ(debug(ColumnType::CheckNumber), "CheckNumber");
  EXPECT_EQ(to_string(ColumnType::Other), "Other");
  EXPECT_EQ(to_string(DetectionMethod::MultiSignal), "MultiSignal");
  EXPECT_EQ(debug(DetectionMethod::Fallback), "Fallback");
  EXPECT_EQ(corvelle::debug(std::vector<ColumnType>{ColumnType::Date, ColumnType::Amount}),
            "[Date, Amount]");
  EXPECT_EQ(corvelle::debug(std::optional<ColumnType>(ColumnType::Debit)), "Some(Debit)");
}

}  // namespace
}  // namespace corvelle::locale
