#include "model/cell_value.h"

#include <array>

namespace sheetserver::model {

namespace {

struct ErrorName {
    ErrorCode code;
    std::u16string_view text;
};

constexpr std::array<ErrorName, 7> k_error_names{{
    {ErrorCode::Null, u"#NULL!"},
    {ErrorCode::DivideByZero, u"#DIV/0!"},
    {ErrorCode::Value, u"#VALUE!"},
    {ErrorCode::Reference, u"#REF!"},
    {ErrorCode::Name, u"#NAME?"},
    {ErrorCode::Number, u"#NUM!"},
    {ErrorCode::NotAvailable, u"#N/A"},
}};

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

} // namespace

std::u16string_view error_text(ErrorCode code) {
    for (const auto& name : k_error_names)
        if (name.code == code)
            return name.text;
    return u"#N/A";
}

std::optional<ErrorCode> error_code_from_byte(uint8_t byte) {
    for (const auto& name : k_error_names)
        if (uint8_t(name.code) == byte)
            return name.code;
    return std::nullopt;
}

std::optional<ErrorCode> error_code_from_text(std::u16string_view text) {
    for (const auto& name : k_error_names) {
        if (name.text.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i)
            same = upper(text[i]) == name.text[i];
        if (same)
            return name.code;
    }
    return std::nullopt;
}

} // namespace sheetserver::model
