/*
 * Builds the German and French locales, each as one designated-initialiser literal of Locale:
 * column header words, section and table-end markers, account-type names, period separators, noise
 * lines, date patterns with month names, number format, currency and detection hints. Keywords are
 * written in upper case with their accents, while month names and period separators keep their
 * printed case. Both locales read dates day first, use a comma as decimal separator and accept a
 * trailing minus for negatives; they differ in thousands separator, date punctuation and which
 * optional lists they fill.
 */
#include "corvelle/locale/registry.hpp"

namespace corvelle::locale::registry {

// clang-format off
Locale create_de_de_locale() {
  // German statements: dates such as 03.11.2024, 03.11 or 3. November 2024, amounts such as
  // 1.234,56 with the point grouping thousands, and negatives written -1.234,56 or 1.234,56-.
  // Several headers are short words that also begin longer ones, such as WERT in WERTSTELLUNG and
  // BUCHUNG in BUCHUNGSDATUM. transaction_type and all four noise lists are empty;
  // table_end_keywords holds four balance phrases, and SUMME appears as a section end only.
  // Detection hints list unique keywords and no common ones, with both euro and dollar signs
  // accepted as currency.
  return Locale{
    .code = "de_DE",
    .display_name = "Deutsch (Deutschland)",
    .keywords = {
      .columns = {
        .date = {"DATUM"},
        .transaction_date = {"BUCHUNGSTAG"},
        .post_date = {"BUCHUNGSDATUM", "BUCHUNG"},
        .value_date = {"WERTSTELLUNG", "VALUTA", "WERT"},
        .description = {"BESCHREIBUNG", "VERWENDUNGSZWECK", "BUCHUNGSTEXT", "VORGANG"},
        .amount = {"BETRAG", "UMSATZ"},
        .debit = {"SOLL", "AUSGABEN", "LASTSCHRIFT", "ABBUCHUNG"},
        .credit = {"HABEN", "EINGÄNGE", "GUTSCHRIFT", "EINZAHLUNG"},
        .balance = {"SALDO", "KONTOSTAND", "VERFÜGBAR"},
        .check_number = {"SCHECK NR", "SCHECKNUMMER"},
        .reference = {"REF", "REFERENZ", "BELEG", "BELEGNUMMER"},
        .transaction_type = {},
      },
      .section_markers = {
        .section_start = {"UMSATZÜBERSICHT", "KONTOAUSZUG", "KONTOBEWEGUNGEN"},
        .section_end = {"NEUER SALDO", "ENDSALDO", "SUMME"},
      },
      .account_types = {
        .checking = {"GIROKONTO", "KONTOKORRENT"},
        .savings = {"SPARKONTO", "TAGESGELD"},
        .credit_card = {"KREDITKARTE"},
        .business = {"GESCHÄFTSKONTO", "FIRMENKONTO"},
      },
      .period_separators = {"bis", "vom", "-"},
      // "NEUER KONTOSTAND" says "NEUER SALDO" in other words.
      .table_end_keywords = {"ENDSALDO", "SCHLUSSSALDO", "NEUER SALDO", "NEUER KONTOSTAND"},
      .noise_filters = {.summary_lines = {}, .legal_footer_lines = {}, .footnote_markers = {},
                        .running_totals = {}},
    },
    .date_formats = {
      .primary_format = "dd.MM.yyyy",
      .alternative_formats = {"dd.MM.yy", "dd.MM", "d. MMMM yyyy"},
      .month_names = {
        {1, {"Januar", "Jan"}},
        {2, {"Februar", "Feb"}},
        {3, {"März", "Mär"}},
        {4, {"April", "Apr"}},
        {5, {"Mai"}},
        {6, {"Juni", "Jun"}},
        {7, {"Juli", "Jul"}},
        {8, {"August", "Aug"}},
        {9, {"September", "Sep"}},
        {10, {"Oktober", "Okt"}},
        {11, {"November", "Nov"}},
        {12, {"Dezember", "Dez"}},
      },
    },
    .number_format = {
      .negative_patterns = {"-{n}", "{n}-"},
      .thousands_separator = U'.',
      .decimal_separator = U',',
    },
    .currency_symbols = {U'€', U'$'},
    .currency_words = {"EURO"},
    .detection_hints = {
      .unique_keywords = {"KONTOAUSZUG", "VERWENDUNGSZWECK", "BUCHUNGSTEXT", "GIROKONTO", "SALDO",
                          "BETRAG", "DATUM", "UMSATZ", "GUTSCHRIFT", "LASTSCHRIFT"},
      .common_keywords = {},
      .extra_hint = std::nullopt,
      .day_first = true,
    },
  };
}

// French statements: dates such as 03/11/2024 or 03/11, also the point-separated German shapes, or
// 3 novembre 2024; amounts such as 1 234,56 grouped by an ordinary space, so a no-break space
// between digit groups is a different character from this separator. Headers and noise lines
// appear both with and without accents, and some without spaces, such as NATUREDESOPÉRATIONS and
// RCSPARIS. Unlike de_DE, table_end_keywords is empty while summary lines, legal footer lines and
// footnote markers are filled. DATE is the only common keyword; unique keywords include accented
// words such as LIBELLÉ and DÉBIT, and both EURO and EUROS count as currency words.
Locale create_fr_fr_locale() {
  return Locale{
    .code = "fr_FR",
    .display_name = "Français (France)",
    .keywords = {
      .columns = {
        .date = {"DATE"},
        .transaction_date = {"DATE OPÉRATION", "DATE OPERATION", "DATE D'OPÉRATION",
                             "DATE D'ACHAT"},
        .post_date = {"DATE COMPTABLE", "DATE DE COMPTABILISATION", "DATE DE TRAITEMENT",
                      "DATE DE DÉBIT"},
        .value_date = {"DATE VALEUR", "DATE DE VALEUR", "VALEUR", "DATE D'EFFET"},
        // Accent-free and space-free twins let recognised text still match exactly.
        .description = {"LIBELLÉ", "LIBELLE", "LIBELÉ", "LIBELE", "LIBELLÉ DE L'OPÉRATION",
                        "DESCRIPTION", "OPÉRATION", "NATURE DE L'OPÉRATION",
                        "NATURE DES OPÉRATIONS", "NATUREDESOPÉRATIONS", "NATUREDESOPERATIONS",
                        "NATURE", "MOTIF", "DÉTAIL", "INTITULÉ", "COMMERÇANT"},
        .amount = {"MONTANT", "SOMME", "MONTANT (€)", "MONTANT (EUR)"},
        .debit = {"DÉBIT", "MONTANT DÉBIT", "DÉBITEUR", "RETRAIT", "SORTIE", "DEBIT"},
        .credit = {"CRÉDIT", "MONTANT CRÉDIT", "CRÉDITEUR", "VERSEMENT", "ENTRÉE", "CREDIT"},
        .balance = {"SOLDE", "SOLDE COMPTABLE", "NOUVEAU SOLDE", "SOLDE APRÈS OPÉRATION",
                    "SOLDE (EN €)"},
        .check_number = {"N° CHÈQUE", "N° DE CHÈQUE", "NUMÉRO DE CHÈQUE"},
        .reference = {"RÉF", "RÉF.", "RÉFÉRENCE", "RÉFÉRENCE OPÉRATION", "N° D'ÉCRITURE",
                      "NUMÉRO D'ÉCRITURE", "N° OPÉRATION", "AUTORISATION", "N° AUTORISATION",
                      "TRANSACTION ID"},
        .transaction_type = {},
      },
      .section_markers = {
        .section_start = {"DÉTAIL DES OPÉRATIONS", "RELEVÉ DE COMPTE"},
        .section_end = {"NOUVEAU SOLDE", "SOLDE FINAL", "TOTAL"},
      },
      .account_types = {
        .checking = {"COMPTE COURANT", "COMPTE CHÈQUE"},
        .savings = {"COMPTE ÉPARGNE", "LIVRET"},
        .credit_card = {"CARTE DE CRÉDIT"},
        .business = {"COMPTE PROFESSIONNEL"},
      },
      .period_separators = {"au", "du", "-"},
      .table_end_keywords = {},
      .noise_filters = {
        // The balance and total lines in other words, then their accent-free twins.
        .summary_lines = {"SOLDE AU", "SOLDE FINAL", "NOUVEAU SOLDE", "TOTAUX DES MOUVEMENTS",
                          "TOTAUX DES", "SOLDE CRÉDITEUR AU", "SOLDE DÉBITEUR AU",
                          "TOTAL DES OPÉRATIONS", "SOLDE CREDITEUR AU", "SOLDE DEBITEUR AU",
                          "TOTAL DES OPERATIONS"},
        .legal_footer_lines = {"RCS PARIS", "RCSPARIS", "SIÈGE SOCIAL", "SIÈGESOCIAL",
                               "S.A. AU CAPITAL", "DEPUIS L'ÉTRANGER", "DEPUISL'ÉTRANGER",
                               "SERVICE RELATIONS"},
        .footnote_markers = {"(1)", "(2)", "(*)"},
        .running_totals = {},
      },
    },
    .date_formats = {
      .primary_format = "dd/MM/yyyy",
      .alternative_formats = {"dd/MM/yy", "dd/MM", "dd.MM.yyyy", "dd.MM.yy", "dd.MM",
                              "d MMMM yyyy"},
      .month_names = {
        {1, {"janvier", "janv"}},
        {2, {"février", "févr"}},
        {3, {"mars"}},
        {4, {"avril", "avr"}},
        {5, {"mai"}},
        {6, {"juin"}},
        {7, {"juillet", "juil"}},
        {8, {"août"}},
        {9, {"septembre", "sept"}},
        {10, {"octobre", "oct"}},
        {11, {"novembre", "nov"}},
        {12, {"décembre", "déc"}},
      },
    },
    .number_format = {
      .negative_patterns = {"-{n}", "{n}-"},
      .thousands_separator = U' ',  // the ordinary space, not a no-break space
      .decimal_separator = U',',
    },
    .currency_symbols = {U'€', U'$'},
    .currency_words = {"EURO", "EUROS"},
    .detection_hints = {
      .unique_keywords = {"LIBELLÉ", "RELEVÉ DE COMPTE", "SOLDE", "MONTANT", "OPÉRATION", "DÉBIT",
                          "CRÉDIT", "COMPTE COURANT", "DATE VALEUR"},
      .common_keywords = {"DATE"},
      .extra_hint = std::nullopt,
      .day_first = true,
    },
  };
}
// clang-format on

}  // namespace corvelle::locale::registry
