/*
 * Builds the US English locale as one literal and derives the British locale from it by
 * overwriting a few fields of a moved-in copy. The US locale carries the longest lists: many
 * header spellings including space-free ones, a long run of table-end phrases and running-total
 * noise lines. make_en_gb_from keeps every column keyword, table-end phrase, month name and the
 * number format, and replaces only the code, display name, date patterns, currency symbols and
 * detection hints.
 */
#include <utility>

#include "corvelle/locale/builtin.hpp"
#include "corvelle/locale/registry.hpp"

namespace corvelle::locale::registry {

// clang-format off
Locale create_en_us_locale() {
  // US statements: dates month first, such as 11/03/2024, 2024-11-03 or Nov 03, 2024, and amounts
  // like 1,234.56. Negatives may be led by any of four dash characters, trailed by a hyphen, or
  // wrapped in parentheses as (1,234.56). Some headers are short words that also occur inside
  // longer text, such as IN, OUT, DR, CR and POST, and DEBITS is both a debit header and a
  // table-end phrase. Month 9 has three spellings, Sept among them.
  return Locale{
    .code = "en_US",
    .display_name = "English (United States)",
    .keywords = {
      .columns = {
        .date = {"DATE", "DATE(UTC)"},
        .transaction_date = {"TRANSACTION DATE", "TRANS DATE", "DATE OF TRANSACTION", "SALE DATE",
                             "TRANS"},
        .post_date = {"POSTING DATE", "POST DATE", "POST", "DATE PAID"},
        .value_date = {"VALUE DATE", "EFFECTIVE DATE"},
        .description = {"DESCRIPTION", "DETAILS", "TRANSACTION DETAILS", "PARTICULARS",
                        "NARRATIVE", "MERCHANT NAME", "MERCHANT", "TRANSACTION DESCRIPTION",
                        // Header text whose spaces were lost still matches exactly.
                        "TRANSACTIONDESCRIPTION", "MEMO",
                        // The singular section heading heads the description column too.
                        "TRANSACTION DETAIL"},
        .amount = {"AMOUNT", "$AMOUNT", "TRANSACTION AMOUNT"},
        .debit = {"DEBIT", "WITHDRAWAL", "WITHDRAWALS", "DR", "DEBITS", "MONEY OUT", "PAID OUT",
                  "OUT", "SUBTRACTIONS", "CHARGES", "PAYMENTS"},
        .credit = {"CREDIT", "DEPOSIT", "DEPOSITS", "CR", "CREDITS", "MONEY IN", "PAID IN", "IN",
                   "ADDITIONS"},
        .balance = {"BALANCE", "RUNNING BALANCE", "AVAILABLE BALANCE", "ENDOFDAYBALANCE",
                    "END OF DAY BALANCE", "ENDING BALANCE", "ENDING DAILY BALANCE",
                    "DAILY BALANCE"},
        .check_number = {"CHECK NO", "CHECK NO.", "CHECK #", "CHECK NUMBER", "CHK", "CHK #",
                         "CHK NO", "NUMBER"},
        .reference = {"REF", "REFERENCE", "REF NO", "REF #", "TRACE", "TRACE #", "TRACE NUMBER",
                      "CONFIRMATION", "CONFIRMATION #", "TRANSACTION ID", "TXN ID"},
        .transaction_type = {"TYPE", "TRANSACTION TYPE", "TXN TYPE", "CATEGORY"},
      },
      .section_markers = {
        .section_start = {"TRANSACTION DETAIL", "TRANSACTION DETAILS", "ACCOUNT ACTIVITY",
                          "TRANSACTION HISTORY"},
        .section_end = {"ENDING BALANCE", "END BALANCE", "CLOSING BALANCE"},
      },
      .account_types = {
        .checking = {"CHECKING", "CHEQUING", "CURRENT ACCOUNT"},
        .savings = {"SAVINGS", "SAVING"},
        .credit_card = {"CREDIT CARD", "CREDITCARD", "VISA", "MASTERCARD", "AMEX"},
        .business = {"BUSINESS", "COMMERCIAL", "CORPORATE"},
      },
      .period_separators = {"through", "to", "-", "thru"},
      .table_end_keywords = {
        "ENDING BALANCE",
        "END BALANCE",
        "CLOSING BALANCE",
        "STATEMENT BALANCE",
        "NEW BALANCE",
        "TOTAL FEES",
        "TOTAL SERVICE FEES",
        "TOTAL WITHDRAWALS",
        "TOTAL DEPOSITS",
        "TOTAL CREDITS",
        "TOTAL DEBITS",
        "TOTAL CHECKS",
        "TOTAL ADDITIONS",
        "TOTAL SUBTRACTIONS",
        "TOTAL ELECTRONIC",
        "TOTAL PAYMENTS",
        "TOTAL PURCHASES",
        "CONTINUED ON THE NEXT PAGE",
        "PERIODIC *FINANCE CHARGE*",
        "FINANCE CHARGE",
        "INTEREST CHARGE",
        "INTEREST CHARGE CALCULATION",
        "TRANSACTIONS THIS CYCLE",
        "YEAR-TO-DATE",
        "TOTALS YEAR-TO-DATE",
        "TOTAL FEES FOR THIS PERIOD",
        "DEBITS",
        "DAILY BALANCES",
        "DAILY BALANCE",
        "OVERDRAFT",
      },
      .noise_filters = {
        .summary_lines = {},
        .legal_footer_lines = {},
        .footnote_markers = {},
        .running_totals = {"PAGE TOTAL", "SUBTOTAL", "SUB-TOTAL", "CARRIED FORWARD",
                           "BROUGHT FORWARD"},
      },
    },
    .date_formats = {
      .primary_format = "MM/dd/yyyy",
      .alternative_formats = {"MM/dd/yy", "MM/dd", "MM-dd", "yyyy-MM-dd", "MMM dd, yyyy",
                              "dd MMM yyyy", "MMMM dd, yyyy"},
      .month_names = {
        {1, {"January", "Jan"}},
        {2, {"February", "Feb"}},
        {3, {"March", "Mar"}},
        {4, {"April", "Apr"}},
        {5, {"May"}},
        {6, {"June", "Jun"}},
        {7, {"July", "Jul"}},
        {8, {"August", "Aug"}},
        {9, {"September", "Sep", "Sept"}},
        {10, {"October", "Oct"}},
        {11, {"November", "Nov"}},
        {12, {"December", "Dec"}},
      },
    },
    .number_format = {
      // Hyphen-minus, then en dash, em dash and minus sign.
      .negative_patterns = {"-{n}", "({n})", "{n}-", "–{n}", "—{n}", "−{n}"},
      .thousands_separator = U',',
      .decimal_separator = U'.',
    },
    .currency_symbols = {U'$'},
    .currency_words = {},
    .detection_hints = {
      .unique_keywords = {"CHECKING", "WITHDRAWALS", "DEPOSITS", "ACCOUNT ACTIVITY",
                          "ENDING BALANCE"},
      .common_keywords = {"DATE", "DESCRIPTION", "AMOUNT", "BALANCE", "CREDIT", "DEBIT"},
      .extra_hint = std::nullopt,
      .day_first = false,
    },
  };
}

// Takes en_US by value and moves it into the result, so every field not reassigned below,
// including the comma thousands separator and period decimal point, carries over unchanged.
Locale make_en_gb_from(Locale en_us) {
  Locale locale = std::move(en_us);
  locale.code = "en_GB";
  locale.display_name = "English (United Kingdom)";
  // Day first: 03/11/2024 now reads as 3 November rather than March 11.
  locale.date_formats.primary_format = "dd/MM/yyyy";
  // No month-first pattern survives; yyyy-MM-dd stays for dates written year first.
  locale.date_formats.alternative_formats = {"dd/MM/yy", "dd/MM", "d MMMM yyyy", "d MMM yyyy",
                                             "yyyy-MM-dd"};
  // Replaces en_US's dollar-only list, with the pound first.
  locale.currency_symbols = {U'£', U'€', U'$'};
  // Replaces rather than extends the US unique keywords; MONEY IN and PAID OUT are also inherited
  // column headers.
  locale.detection_hints.unique_keywords = {"MONEY IN", "MONEY OUT", "PAID IN", "PAID OUT",
                                            "SORT CODE", "CURRENT ACCOUNT"};
  locale.detection_hints.common_keywords = {"DATE", "DESCRIPTION", "AMOUNT", "BALANCE"};
  // Agrees with the dd/MM primary pattern set above.
  locale.detection_hints.day_first = true;
  return locale;
}
// clang-format on

}  // namespace corvelle::locale::registry
