// One fuzz input: UTF-8 text (bad bytes read as U+FFFD) compiled as a formula. Whatever the text,
// the compiler must return without crashing, and what it accepts must fit a FORMULA record.
#include "formula_tokens.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::u16string utf16_of(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t b = data[i];
        std::uint32_t code = 0xFFFD;
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > size) {
            ++i;
        } else {
            code = length == 1 ? b : b & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                code = code << 6 | (data[i + k] & 0x3F);
            i += length;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text = utf16_of(data, size);
    auto find_sheet = [](std::u16string_view name) -> std::optional<std::size_t> {
        if (name == u"Sheet1")
            return 0;
        if (name == u"Лист 2")
            return 1;
        return std::nullopt;
    };
    auto compiled = sheetserver::xls::compile_formula(text, find_sheet);
    if (compiled && (compiled->tokens.empty() || compiled->tokens.size() > 1800))
        std::abort();
    return 0;
}
