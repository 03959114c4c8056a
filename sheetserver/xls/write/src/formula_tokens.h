#pragma once

// Formula texts ("=SUM(A1:B3)*2") turned into the token bytes of a FORMULA record.
//
// Understood: numbers, texts in double quotes, TRUE and FALSE, error values, cell references
// (A1, $A$1, Sheet2!B3, 'My sheet'!B3), ranges (A1:B3, A:C, 1:3), the operators
// + - * / ^ & = <> < > <= >= and %, unary minus and plus, parentheses, and calls of the common
// worksheet functions listed in formula_tokens.cpp. Anything else (names, array constants,
// functions not in the list, the union and intersection operators) is not compiled, and the
// caller keeps the formula's last result as a plain value.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace sheetserver::xls {

struct CompiledFormula {
    std::vector<std::uint8_t> tokens;
    // The formula refers to another sheet through the EXTERNSHEET table, whose entry n is sheet n.
    bool refers_to_sheets = false;
};

// Index of the sheet with a name, if there is one.
using SheetFinder = std::function<std::optional<std::size_t>(std::u16string_view name)>;

// The tokens of a formula text (with or without its leading "="); nullopt when the text is not
// understood or the tokens would exceed the 1800 bytes a cell formula may have.
std::optional<CompiledFormula> compile_formula(std::u16string_view text, const SheetFinder& find_sheet);

} // namespace sheetserver::xls
