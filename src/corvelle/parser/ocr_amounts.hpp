#pragma once

#include <string>
#include <string_view>

#include "corvelle/locale/types.hpp"
#include "corvelle/parser/table_records.hpp"

// Amount cells that OCR read with their decimal separator lost. A faint decimal point is often
// read as a space or as another mark: "763.01" comes out "763 01", "1,187.42" comes out
// "1,187,42", and the amount parser, which keeps only digits and the decimal separator, would take
// them for 76301 and 118742. An amount must never grow silently, so such a mark is read as the
// decimal separator where it can only be one, and the row is refused where it cannot be read.
namespace corvelle::parser::ocr_amounts {

enum class GapReading {
  Plain,       // what the amount parser reads right as it stands
  Mended,      // the last mark stands where the decimal separator belongs and now holds it
  Unreadable,  // digits stand apart in a way that no reading makes safe
};

struct AmountReading {
  GapReading reading = GapReading::Plain;
  std::string text;  // the text to parse: the cell unchanged, or with the separator put back
};

// How the OCR-read amount `text` is to be read in `format`. A gap is a run of white space and
// separator-like marks (, . : ; ' and the locale's thousands separator) between two digits; the
// gap that holds the locale's decimal separator is the decimal point.
// - No gap but the decimal point, or two decimal separators (the parser refuses those): Plain.
// - Before the decimal point, every gap is followed by a group of three: Plain ("1 234,56");
//   otherwise Unreadable ("1 23.45"). Gaps among the decimals are Plain while the decimals stay
//   two ("763.0 1"), Unreadable otherwise.
// - Without a decimal point, every gap followed by a group of three is Plain ("1,234"); every gap
//   but the last followed by three and the last by exactly two is Mended, the last gap replaced by
//   the decimal separator ("763 01" -> "763.01"); anything else is Unreadable ("763 0").
// - Any other mark between two digits, save a letter, is Unreadable ("4.406，74"): the parser
//   would drop it and join the digits.
// - Without any gap or decimal point, more than two digits are Unreadable ("9600" for "96.00":
//   where the separator vanished there is no telling where it stood); one or two are Plain.
AmountReading read_ocr_amount(std::string_view text, const locale::NumberFormat& format);

// Puts `read_ocr_amount` to every amount cell (amount, debit, credit, balance) of a row from an
// OCR page: mended cells are rewritten, each with a warning. An unreadable balance cell is taken
// out of the row with a warning. False, with a warning, when an amount, debit or credit cell is
// unreadable and the row must be left out.
bool mend_amount_cells(table::RawRow& row, const locale::NumberFormat& format);

}  // namespace corvelle::parser::ocr_amounts
