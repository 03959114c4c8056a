#include "cell_values.h"

#include <algorithm>
#include <variant>

namespace sheetserver::render {

namespace {

bool is_general_code(std::u16string_view code) {
    constexpr std::u16string_view k_general = u"general";
    if (code.size() != k_general.size())
        return false;
    for (size_t i = 0; i < code.size(); ++i) {
        char16_t c = code[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != k_general[i])
            return false;
    }
    return true;
}

numfmt::Shown plain_shown(std::u16string_view text) {
    return {{{numfmt::PieceKind::Text, std::u16string(text)}}, std::nullopt};
}

} // namespace

const ValueFormatter::Entry& ValueFormatter::format(uint16_t id) {
    auto found = m_formats.find(id);
    if (found != m_formats.end())
        return found->second;
    Entry entry;
    if (auto code = m_book.number_formats().code(id)) {
        entry.general = is_general_code(*code);
        // A built-in id the file does not redefine shows as the server shows that id, which for
        // the short dates is not the code the table stores.
        const auto& custom = m_book.number_formats().custom();
        const bool redefined = std::any_of(custom.begin(), custom.end(),
                                           [id](const auto& defined) { return defined.first == id; });
        if (!entry.general)
            entry.format = redefined || id >= model::NumberFormatTable::k_first_custom_id
                               ? numfmt::NumberFormat::parse(*code)
                               : numfmt::NumberFormat::builtin(id);
    }
    return m_formats.emplace(id, std::move(entry)).first->second;
}

std::optional<ShownValue> ValueFormatter::shown(const model::CellView& cell, const model::CellStyle& style) {
    auto number = [&](double value) {
        const Entry& entry = format(style.number_format);
        ShownValue shown{ValueKind::Number, entry.format.format_number(value, m_book.date_system()), {}, {}};
        if (entry.general)
            shown.general_number = value;
        return shown;
    };
    auto text = [&](std::u16string_view characters, std::span<const model::RichTextRun> runs) {
        ShownValue shown{ValueKind::Text, format(style.number_format).format.format_text(characters), {}, {}};
        if (shown.shown.pieces.size() == 1 && shown.shown.pieces[0].kind == numfmt::PieceKind::Text &&
            shown.shown.pieces[0].text == characters)
            shown.runs = runs;
        return shown;
    };
    auto boolean = [](bool value) {
        return ShownValue{ValueKind::Boolean, plain_shown(numfmt::boolean_text(value)), {}, {}};
    };
    auto error = [](model::ErrorCode code) {
        return ShownValue{ValueKind::Error, plain_shown(model::error_text(code)), {}, {}};
    };

    switch (cell.kind) {
    case model::CellKind::Empty:
        return std::nullopt;
    case model::CellKind::Number:
        return number(cell.number);
    case model::CellKind::Text:
        return text(cell.text, cell.runs);
    case model::CellKind::Boolean:
        return boolean(cell.boolean);
    case model::CellKind::Error:
        return error(cell.error);
    case model::CellKind::Formula:
        break;
    }
    if (!cell.formula)
        return ShownValue{};
    const model::FormulaResult& result = cell.formula->result;
    if (auto* value = std::get_if<double>(&result))
        return number(*value);
    if (auto* value = std::get_if<std::u16string>(&result))
        return text(*value, {});
    if (auto* value = std::get_if<bool>(&result))
        return boolean(*value);
    if (auto* value = std::get_if<model::ErrorCode>(&result))
        return error(*value);
    return ShownValue{};
}

} // namespace sheetserver::render
