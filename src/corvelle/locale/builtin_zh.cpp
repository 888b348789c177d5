/*
 * Builds the zh_CN locale as one aggregate: Chinese header words per column type, section and
 * table-end phrases, account kinds, year-first date patterns, a dot decimal with comma grouping,
 * and the yuan sign in half- and full-width forms. The registry registers it among its built-in
 * locales, and the detector scores page text against its unique keywords, its first currency
 * symbol and its number style.
 */
#include "corvelle/locale/builtin.hpp"

namespace corvelle::locale::registry {

// clang-format off
Locale create_zh_cn_locale() {
  // Designated initialisers must follow the declaration order of Locale's members. Lists left
  // empty (transaction_type, the noise filters, month_names, common_keywords) give those features
  // nothing to match for zh_CN, so the detector's common score for this locale is always 0. Since
  // only the front currency symbol is counted, "¥" scores here while "￥" and "$" do not.
  return Locale{
    .code = "zh_CN",
    .display_name = "中文 (简体)",
    .keywords = {
      .columns = {
        .date = {"日期"},
        .transaction_date = {"交易日期"},
        .post_date = {"记账日期"},
        .value_date = {"起息日", "起息日期"},
        .description = {"摘要", "描述", "交易描述", "备注"},
        .amount = {"金额", "交易金额"},
        .debit = {"支出", "转出", "借"},
        .credit = {"收入", "转入", "贷"},
        .balance = {"余额", "账户余额"},
        .check_number = {"支票号", "支票号码"},
        .reference = {"参考号", "流水号", "交易号"},
        .transaction_type = {},
      },
      .section_markers = {
        .section_start = {"交易明细", "账户明细"},
        .section_end = {"期末余额", "结余"},
      },
      .account_types = {
        .checking = {"活期", "借记卡"},
        .savings = {"储蓄", "定期"},
        .credit_card = {"信用卡", "贷记卡"},
        .business = {"对公账户", "企业账户"},
      },
      .period_separators = {"至", "到", "-"},
      // "本期合计" (the period's total) closes the table like "本期结余".
      .table_end_keywords = {"期末余额", "期末结余", "本期结余", "本期合计"},
      .noise_filters = {.summary_lines = {}, .legal_footer_lines = {}, .footnote_markers = {},
                        .running_totals = {}},
    },
    .date_formats = {
      .primary_format = "yyyy-MM-dd",
      .alternative_formats = {"yyyy/MM/dd", "yyyy年MM月dd日", "MM-dd"},
      .month_names = {},
    },
    .number_format = {
      .negative_patterns = {"-{n}", "({n})"},
      .thousands_separator = U',',
      .decimal_separator = U'.',
    },
    // Yen sign, then its full-width form.
    .currency_symbols = {U'¥', U'￥', U'$'},
    // Yuan, and renminbi, the currency's name.
    .currency_words = {"元", "人民币"},
    .detection_hints = {
      .unique_keywords = {"日期", "金额", "余额", "摘要", "交易明细", "账户", "支出", "收入", "转账",
                          "银行"},
      .common_keywords = {},
      .extra_hint = std::nullopt,
      .day_first = false,
    },
  };
}
// clang-format on

}  // namespace corvelle::locale::registry
