// Formulas follow a sheet that is renamed: "=Data!A1" becomes "=Totals!A1" when Data is renamed
// Totals, as the server rewrites them, so that they go on reading the same cells; so do the
// formulas of defined names ("Data!$A$1:$A$9").
//
//     (void)book.rename_sheet(index, u"Totals");
//     rename_sheet_references(book, u"Data", u"Totals");
#pragma once

#include "model/workbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace sheetserver::formula {

// The formula text with every reference to the sheet `old_name` (compared without regard to
// case) naming `new_name` instead, printed as Range.Formula shows formulas; nullopt when the
// text names no such sheet or does not parse.
std::optional<std::u16string> with_sheet_renamed(std::u16string_view text, std::u16string_view old_name,
                                                 std::u16string_view new_name);

// Rewrites the formulas of every sheet of the book (their results kept) and those of its defined
// names; the number of formulas rewritten.
size_t rename_sheet_references(model::Workbook& book, std::u16string_view old_name,
                               std::u16string_view new_name);

} // namespace sheetserver::formula
