#include "corvelle/locale/types.hpp"

#include "corvelle/core/error.hpp"

namespace corvelle::locale {

// Maps each ColumnType and DetectionMethod value to its enumerator name for log lines, with debug
// returning an owned copy of the same text. Each switch returns for every enumerator and has no
// default. Only a value cast into the enum from outside its range falls through to fatal.
std::string_view to_string(ColumnType type) {
  switch (type) {
    case ColumnType::Date:
      return "Date";
    case ColumnType::TransactionDate:
      return "TransactionDate";
    case ColumnType::PostDate:
      return "PostDate";
    case ColumnType::ValueDate:
      return "ValueDate";
    case ColumnType::Description:
      return "Description";
    case ColumnType::Amount:
      return "Amount";
    case ColumnType::Debit:
      return "Debit";
    case ColumnType::Credit:
      return "Credit";
    case ColumnType::Balance:
      return "Balance";
    case ColumnType::CheckNumber:
      return "CheckNumber";
    case ColumnType::Reference:
      return "Reference";
    case ColumnType::TransactionType:
      return "TransactionType";
    case ColumnType::Other:
      return "Other";
  }
  // Reached only by an out-of-range value. Because the switch has no default, compilers can flag
  // any enumerator added later that is missing here.
  fatal("unknown column type");
}

// Owns its characters, unlike to_string, whose views point at string literals.
std::string debug(ColumnType type) {
  return std::string(to_string(type));
}

std::string_view to_string(DetectionMethod method) {
  switch (method) {
    case DetectionMethod::MultiSignal:
      return "MultiSignal";
    case DetectionMethod::BankId:
      return "BankId";
    case DetectionMethod::Keywords:
      return "Keywords";
    case DetectionMethod::NumberFormat:
      return "NumberFormat";
    case DetectionMethod::DateFormat:
      return "DateFormat";
    case DetectionMethod::Fallback:
      return "Fallback";
  }
  // As with ColumnType, only an out-of-range value gets here.
  fatal("unknown detection method");
}

std::string debug(DetectionMethod method) {
  return std::string(to_string(method));
}

}  // namespace corvelle::locale
