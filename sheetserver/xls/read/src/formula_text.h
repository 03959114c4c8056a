#pragma once
// Formula text from the stored token array (reverse Polish notation). Covers operators,
// constants, references (plain, relative, 3-D), names and the built-in functions; anything else
// makes the decoder give up, and the caller keeps the last result instead.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace sheetserver::xls {

struct FormulaContext {
    int version = 8;      // 2..5 or 8 (BIFF2 is not decoded)
    std::int32_t row = 0; // the cell's row and column (0-based), base of relative tokens
    std::int32_t column = 0;
    bool shared = false; // relative tokens (RefN, AreaN) are offsets from the cell
    // The sheet-qualified prefix for a 3-D reference, without the "!": BIFF8 passes the
    // EXTERNSHEET index, older versions the sheet index. Empty optional: unknown (decoder gives up).
    std::function<std::optional<std::u16string>(int index)> sheet_prefix;
    std::function<std::optional<std::u16string>(int index)> name; // 1-based NAME index
};

std::optional<std::u16string> formula_text(std::span<const std::uint8_t> tokens,
                                           const FormulaContext& context);

// The name of a built-in function by its number, or nullptr.
const char* builtin_function_name(std::uint16_t number);

} // namespace sheetserver::xls
