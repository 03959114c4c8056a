// The value of one cell.
//
// A cell holds nothing, a number, a text (UTF-16, optionally with rich-text runs), a boolean, an
// error value, or a formula (its text, starting with "=", plus the last result computed for it;
// this engine does not evaluate formulas).
//
//     CellValue v = 3.5;
//     CellValue t = Text{u"Итого"};
//     if (kind_of(v) == CellKind::Number) use(std::get<double>(v));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sheetserver::model {

// Error values with the codes the .xls format stores (and the server's error numbers build on).
enum class ErrorCode : uint8_t {
    Null = 0x00,         // #NULL!
    DivideByZero = 0x07, // #DIV/0!
    Value = 0x0F,        // #VALUE!
    Reference = 0x17,    // #REF!
    Name = 0x1D,         // #NAME?
    Number = 0x24,       // #NUM!
    NotAvailable = 0x2A, // #N/A
};

// "#DIV/0!" for ErrorCode::DivideByZero and so on.
std::u16string_view error_text(ErrorCode code);
// The code for a stored byte; nullopt for a byte that names no error value.
std::optional<ErrorCode> error_code_from_byte(uint8_t byte);
// The code for an error text ("#N/A", case-insensitive); nullopt for any other text.
std::optional<ErrorCode> error_code_from_text(std::u16string_view text);

// From this character on (0-based, UTF-16 units) the text is drawn in this font (an index into the
// workbook's FontTable). Runs are sorted by first_char; text before the first run uses the cell
// style's font.
struct RichTextRun {
    uint16_t first_char = 0;
    uint16_t font_index = 0;
    friend bool operator==(const RichTextRun&, const RichTextRun&) = default;
};

struct Text {
    std::u16string characters;
    std::vector<RichTextRun> runs = {}; // empty for plain text
    friend bool operator==(const Text&, const Text&) = default;
};

struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
};

// The last result of a formula: empty (never computed), number, text, boolean or error.
using FormulaResult = std::variant<Empty, double, std::u16string, bool, ErrorCode>;

struct Formula {
    std::u16string text; // starts with "="
    FormulaResult result;
    friend bool operator==(const Formula&, const Formula&) = default;
};

// The alternatives in this order; kind_of() names them.
using CellValue = std::variant<Empty, double, Text, bool, ErrorCode, Formula>;

enum class CellKind : uint8_t { Empty, Number, Text, Boolean, Error, Formula };

inline CellKind kind_of(const CellValue& value) {
    return static_cast<CellKind>(value.index());
}
inline bool is_empty(const CellValue& value) {
    return value.index() == 0;
}

// The longest text a cell holds, in UTF-16 units; longer texts are refused.
inline constexpr size_t k_max_text_length = 32767;
// The longest formula text a cell holds.
inline constexpr size_t k_max_formula_length = 8192;

} // namespace sheetserver::model
