#include "cell_variant.h"

#include "call.h"

#include <model/typed_entry.h>
#include <oleauto/bstr.h>

#include <cmath>

namespace sheetserver::automation {

std::optional<model::ErrorCode> error_from_scode(SCODE scode) {
    auto value = static_cast<std::uint32_t>(scode);
    if (value < 0x800A0000u + 2000u || value > 0x800A0000u + 2000u + 0xFFu)
        return std::nullopt;
    return model::error_code_from_byte(static_cast<std::uint8_t>(value - 0x800A0000u - 2000u));
}

namespace {

constexpr std::uint16_t k_text_format = 49;

Status set_text(VARIANT& out, std::u16string_view text) {
    BSTR copy = oleauto::bstr_from_u16(text);
    if (!copy)
        return Failure::dispatch(E_OUTOFMEMORY);
    out.vt = VT_BSTR;
    out.bstrVal = copy;
    return {};
}

} // namespace

DateStyles::DateStyles(const model::Workbook& book) : m_book(book), m_known(book.styles().size(), -1) {}

bool DateStyles::work_out(std::uint32_t style) {
    const bool date = m_book.number_formats().is_date(m_book.styles().at(style).number_format);
    if (style < m_known.size())
        m_known[style] = date ? 1 : 0;
    return date;
}

namespace {

// `is_date()` says whether the cell's style shows dates; asked only for numbers.
template <typename IsDate> oleauto::GridElement element_of(const model::CellView& cell, IsDate is_date) {
    oleauto::GridElement element;
    auto set_number = [&](double number) {
        element.vt = is_date() ? VT_DATE : VT_R8;
        element.number = number;
    };
    auto set_boolean = [&](bool value) {
        element.vt = VT_BOOL;
        element.integer = value ? VARIANT_TRUE : VARIANT_FALSE;
    };
    auto set_error = [&](model::ErrorCode code) {
        element.vt = VT_ERROR;
        element.integer = error_scode(code);
    };
    switch (cell.kind) {
    case model::CellKind::Empty:
        return element;
    case model::CellKind::Number:
        set_number(cell.number);
        return element;
    case model::CellKind::Text:
        element.vt = VT_BSTR;
        element.text = cell.text;
        element.shared = cell.shared;
        return element;
    case model::CellKind::Boolean:
        set_boolean(cell.boolean);
        return element;
    case model::CellKind::Error:
        set_error(cell.error);
        return element;
    case model::CellKind::Formula:
        break;
    }
    if (!cell.formula)
        return element;
    const model::FormulaResult& result = cell.formula->result;
    if (auto* number = std::get_if<double>(&result)) {
        set_number(*number);
    } else if (auto* text = std::get_if<std::u16string>(&result)) {
        element.vt = VT_BSTR;
        element.text = *text;
    } else if (auto* boolean = std::get_if<bool>(&result)) {
        set_boolean(*boolean);
    } else if (auto* error = std::get_if<model::ErrorCode>(&result)) {
        set_error(*error);
    }
    return element;
}

// The variant of an element; a text gets a string of its own.
Status element_to_variant(const oleauto::GridElement& element, VARIANT& out) {
    VariantInit(&out);
    switch (element.vt) {
    case VT_BSTR:
        return set_text(out, element.text);
    case VT_R8:
    case VT_DATE:
        out.vt = element.vt;
        out.dblVal = element.number;
        return {};
    case VT_BOOL:
        out.vt = VT_BOOL;
        out.boolVal = VARIANT_BOOL(element.integer);
        return {};
    case VT_ERROR:
        out.vt = VT_ERROR;
        out.scode = element.integer;
        return {};
    default:
        return {};
    }
}

} // namespace

Status cell_to_variant(const model::Workbook& book, const model::Worksheet& sheet,
                       const model::CellView& cell, VARIANT& out) {
    (void)sheet;
    return element_to_variant(
        element_of(cell,
                   [&] { return book.number_formats().is_date(book.styles().at(cell.style).number_format); }),
        out);
}

Status cell_to_variant(DateStyles& dates, const model::CellView& cell, VARIANT& out) {
    return element_to_variant(cell_to_element(dates, cell), out);
}

oleauto::GridElement cell_to_element(DateStyles& dates, const model::CellView& cell) {
    return element_of(cell, [&] { return dates.is_date(cell.style); });
}

SharedTextStrings::~SharedTextStrings() {
    for (auto& [characters, string] : m_strings)
        SysFreeString(string);
}

BSTR SharedTextStrings::string_of(std::u16string_view text) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_strings.find(text.data()); it != m_strings.end())
        return it->second;
    BSTR string = oleauto::bstr_shared_from_u16(text);
    if (string)
        m_strings.emplace(text.data(), string);
    return string;
}

SharedTextUses::~SharedTextUses() {
    for (auto& [characters, use] : m_uses)
        oleauto::bstr_share(use.first, use.second);
}

Status SharedTextUses::put(std::u16string_view text, VARIANT& out) {
    auto it = m_uses.find(text.data());
    if (it == m_uses.end()) {
        BSTR string = m_strings.string_of(text);
        if (!string)
            return Failure::dispatch(E_OUTOFMEMORY);
        it = m_uses.emplace(text.data(), std::pair<BSTR, std::uint32_t>(string, 0)).first;
    }
    if (SysStringLen(it->second.first) != text.size())
        return set_text(out, text); // another text at the same place: a copy of its own
    ++it->second.second;
    VariantInit(&out);
    out.vt = VT_BSTR;
    out.bstrVal = it->second.first;
    return {};
}

CellWriter::CellWriter(model::Workbook& book, model::Worksheet& sheet) : m_book(book), m_sheet(sheet) {
    const model::StyleTable& styles = book.styles();
    for (std::uint32_t style = 0; style < styles.size() && !m_text_formats; ++style)
        m_text_formats = styles.at(style).number_format == k_text_format;
}

Status CellWriter::store(std::int32_t row, std::int32_t column, const model::CellValue& value) {
    auto stored = m_sheet.set_value(row, column, value);
    if (!stored)
        return Failure::exception("Cannot set the value of " +
                                  model::format_cell({row, column}, model::Anchoring::Relative) + ": " +
                                  stored.error().message);
    return {};
}

Status CellWriter::store_text(std::int32_t row, std::int32_t column, std::u16string_view text) {
    auto stored = m_sheet.set_text(row, column, text);
    if (!stored)
        return Failure::exception("Cannot set the value of " +
                                  model::format_cell({row, column}, model::Anchoring::Relative) + ": " +
                                  stored.error().message);
    return {};
}

Status CellWriter::apply_format_hint(std::int32_t row, std::int32_t column, std::uint16_t format) {
    if (m_book.cell_style(m_sheet, row, column).number_format != 0)
        return {}; // the hint applies only where the format is still General
    auto applied = m_book.apply_style(m_sheet, model::single_cell_range({row, column}),
                                      [format](model::CellStyle& style) { style.number_format = format; });
    if (!applied)
        return Failure::exception("Cannot format " +
                                  model::format_cell({row, column}, model::Anchoring::Relative) + ": " +
                                  applied.error().message);
    return {};
}

Status CellWriter::put(std::int32_t row, std::int32_t column, const VARIANT& raw) {
    ArgumentView view(&raw);
    const VARIANT* value = view.variant();
    if (!value)
        return Failure::dispatch(DISP_E_TYPEMISMATCH, k_put_value_position);
    switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL:
        return store(row, column, model::Empty{});
    case VT_BSTR: {
        std::u16string_view text = oleauto::bstr_view(value->bstrVal);
        std::optional<model::TypedEntry> entry = model::parse_typed_value(text, m_book.date_system());
        // A text the cell takes as typed goes from the string into the sheet with no copy between.
        if (!entry)
            return store_text(row, column, text);
        // A cell formatted as text ("@", built-in 49) takes what is typed as it stands; the format
        // is looked up only when the entry would become something else, which keeps bulk text
        // puts from paying for it.
        if (m_text_formats && model::kind_of(entry->value) != model::CellKind::Text && !text.empty() &&
            m_book.cell_style(m_sheet, row, column).number_format == k_text_format)
            return store_text(row, column, text);
        TRY(store(row, column, entry->value));
        if (entry->format_hint)
            return apply_format_hint(row, column, *entry->format_hint);
        return {};
    }
    case VT_BOOL:
        return store(row, column, value->boolVal != 0);
    case VT_ERROR:
        if (auto code = error_from_scode(value->scode))
            return store(row, column, *code);
        return Failure::dispatch(DISP_E_TYPEMISMATCH, k_put_value_position);
    case VT_DATE: {
        if (!std::isfinite(value->date))
            return Failure::dispatch(DISP_E_TYPEMISMATCH, k_put_value_position);
        TRY(store(row, column, value->date));
        // 14 is the short date, 22 the date with the time of day.
        bool has_time = value->date != std::floor(value->date);
        return apply_format_hint(row, column, has_time ? 22 : 14);
    }
    default: {
        auto number = to_double(view, k_put_value_position);
        if (!number || value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN)
            return Failure::dispatch(DISP_E_TYPEMISMATCH, k_put_value_position);
        return store(row, column, *number);
    }
    }
}

} // namespace sheetserver::automation
