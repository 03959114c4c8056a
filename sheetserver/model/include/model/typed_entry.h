// A text as a user types it into a cell, turned into the value the cell takes.
//
//     "42", " -1,234.5 ", "1e3"  -> numbers (thousands separators give the hint "#,##0"/"#,##0.00",
//                                   an exponent the hint "0.00E+00")
//     "5%", "-2.5%"              -> 0.05, -0.025 with the hint "0%" / "0.00%"
//     "TRUE", "false"            -> booleans
//     "#N/A", "#div/0!"          -> error values
//     "'0123"                    -> the text "0123" (the apostrophe is not kept)
//     ""                         -> empty: the cell is cleared
//     "=SUM(A1:A3)"              -> a formula with that text and no result yet
//     "2024-03-01"               -> a date serial with the hint "m/d/yy" (built-in format 14)
//     anything else              -> that text
//
// A hint is what the server would give the cell's number format if that format is still General;
// the caller applies it (or not).
#pragma once

#include "model/cell_value.h"
#include "model/dates.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace sheetserver::model {

struct TypedEntry {
    CellValue value;
    // A built-in number format id (3, 4, 9, 10, 11, 14), or nullopt to leave the format as it is.
    std::optional<uint16_t> format_hint;
};

TypedEntry parse_typed_entry(std::u16string_view typed, DateSystem system);
// The same without copying a text that the cell takes exactly as typed (the last case above):
// nullopt then, and the caller stores `typed` itself. A put of many texts saves a string each.
std::optional<TypedEntry> parse_typed_value(std::u16string_view typed, DateSystem system);

} // namespace sheetserver::model
