#include "range.h"
#include <automation/dispatch_ids.h>

#include "cell_variant.h"
#include "recalculation.h"

#include <oleauto/bstr.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

namespace sheetserver::automation {

// {5D6C2A41-7E0B-4F39-A2C8-3B1E9D0F4A17}
const IID k_range_identity_iid = {
    0x5D6C2A41, 0x7E0B, 0x4F39, {0xA2, 0xC8, 0x3B, 0x1E, 0x9D, 0x0F, 0x4A, 0x17}};

HRESULT Range::QueryInterface(REFIID riid, void** object) {
    if (object && riid == k_range_identity_iid) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return DispatchCore::QueryInterface(riid, object);
}

std::optional<RangeIdentity> range_identity(IDispatch* object) {
    if (!object)
        return std::nullopt;
    void* raw = nullptr;
    if (FAILED(object->QueryInterface(k_range_identity_iid, &raw)) || !raw)
        return std::nullopt;
    auto* range = static_cast<Range*>(static_cast<IDispatch*>(raw));
    RangeIdentity identity{range->sheet(), range->range()};
    range->Release();
    return identity;
}

namespace {

constexpr std::int32_t k_reference_style_a1 = 1;
constexpr std::int32_t k_reference_style_r1c1 = -4150;
constexpr std::int32_t k_cell_type_last_cell = 11;

// Empty arguments of Address count as false; omitted ones take the default.
Result<bool> flag_argument(const Call& call, unsigned position, bool when_missing) {
    ArgumentView view = call.argument(position);
    if (view.missing())
        return when_missing;
    if (view.empty())
        return false;
    return to_bool(view, position);
}

std::string r1c1_part(char letter, std::int32_t number, bool absolute, std::int32_t origin) {
    if (absolute)
        return letter + std::to_string(number);
    std::int32_t offset = number - origin;
    return offset == 0 ? std::string(1, letter) : letter + ("[" + std::to_string(offset) + "]");
}

std::string format_r1c1(const model::CellRange& range, bool row_absolute, bool column_absolute,
                        model::CellAddress origin) {
    auto rows = [&](std::int32_t row) { return r1c1_part('R', row, row_absolute, origin.row); };
    auto columns = [&](std::int32_t column) {
        return r1c1_part('C', column, column_absolute, origin.column);
    };
    auto span = [](const std::string& first, const std::string& last) {
        return first == last ? first : first + ":" + last;
    };
    if (range.spans_all_rows() && !range.spans_all_columns())
        return span(columns(range.first.column), columns(range.last.column));
    if (range.spans_all_columns() && !range.spans_all_rows())
        return span(rows(range.first.row), rows(range.last.row));
    std::string first = rows(range.first.row) + columns(range.first.column);
    if (range.is_single_cell())
        return first;
    return first + ":" + rows(range.last.row) + columns(range.last.column);
}

// "[Book1]Sheet1!" with quotes when a name holds anything but letters, digits, "_" and ".".
std::string external_prefix(const SheetHandle& sheet) {
    std::string book = oleauto::utf8_from_u16(sheet.workbook().name());
    std::string name = oleauto::utf8_from_u16(sheet.sheet->name());
    std::string joined = "[" + book + "]" + name;
    bool plain = true;
    for (char c : book + name) {
        auto byte = static_cast<unsigned char>(c);
        if (!(std::isalnum(byte) || c == '_' || c == '.' || byte >= 0x80))
            plain = false;
    }
    if (plain)
        return joined + "!";
    std::string quoted = "'";
    for (char c : joined) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'!";
}

} // namespace

// Address(RowAbsolute, ColumnAbsolute, ReferenceStyle, External, RelativeTo)
Status Range::get_address(Call& call) {
    TRY(m_sheet.check());
    bool row_absolute = TRY(flag_argument(call, 0, true));
    bool column_absolute = TRY(flag_argument(call, 1, true));
    std::int32_t style = k_reference_style_a1;
    ArgumentView style_argument = call.argument(2);
    if (!style_argument.missing() && !style_argument.empty())
        style = TRY(to_int(style_argument, 2));
    if (style != k_reference_style_a1 && style != k_reference_style_r1c1)
        return Failure::exception("ReferenceStyle must be 1 (A1) or -4150 (R1C1); " + std::to_string(style) +
                                      " is neither.",
                                  E_INVALIDARG);
    bool external = TRY(flag_argument(call, 3, false));
    model::CellAddress origin{1, 1};
    ArgumentView relative_to = call.argument(4);
    if (!relative_to.missing() && !relative_to.empty()) {
        if (relative_to.type() != VT_DISPATCH)
            return Failure::dispatch(DISP_E_TYPEMISMATCH, 4);
        auto identity = range_identity(relative_to.variant()->pdispVal);
        if (!identity)
            return Failure::dispatch(DISP_E_TYPEMISMATCH, 4);
        origin = identity->range.first;
    }

    std::string text;
    if (style == k_reference_style_a1) {
        model::Anchoring anchoring =
            row_absolute ? (column_absolute ? model::Anchoring::Absolute : model::Anchoring::AbsoluteRow)
                         : (column_absolute ? model::Anchoring::AbsoluteColumn : model::Anchoring::Relative);
        text = model::format_range(m_range, anchoring);
    } else {
        text = format_r1c1(m_range, row_absolute, column_absolute, origin);
    }
    if (external)
        text = external_prefix(m_sheet) + text;
    return call.set_result(std::u16string_view(oleauto::u16_from_utf8(text)));
}

// SpecialCells(Type, Value): only the last cell of the used area (type 11), which belongs to the
// whole sheet whatever range it is asked of.
Status Range::special_cells(Call& call) {
    TRY(m_sheet.check());
    std::int32_t type = TRY(call.int_argument(0));
    if (type != k_cell_type_last_cell)
        return Failure::exception(
            "SpecialCells supports type 11 (the last cell of the used area) only; type " +
                std::to_string(type) + " is not supported.",
            E_NOTIMPL);
    model::CellAddress last = m_sheet.sheet->used_last_cell();
    call.set_result(make_range(m_sheet, model::single_cell_range(last)).get());
    return {};
}

Status Range::get_borders(Call& call) {
    TRY(m_sheet.check());
    call.set_result(make_borders(m_sheet, m_range).get());
    return {};
}

Status Range::get_interior(Call& call) {
    TRY(m_sheet.check());
    call.set_result(make_interior(m_sheet, m_range).get());
    return {};
}

Status Range::get_row(Call& call) {
    call.set_result(m_range.first.row);
    return {};
}

Status Range::get_column(Call& call) {
    call.set_result(m_range.first.column);
    return {};
}

Status Range::get_count(Call& call) {
    std::int64_t cells = m_range.cell_count();
    call.set_result(static_cast<std::int32_t>(std::min<std::int64_t>(cells, INT32_MAX)));
    return {};
}

// The formula text of the top-left cell, in braces when an array formula covers it ("{=...}", as
// the server shows it), or its value as typed when it holds no formula.
Status Range::get_formula(Call& call) {
    TRY(m_sheet.check());
    model::CellView cell = m_sheet.sheet->cell(m_range.first.row, m_range.first.column);
    if (cell.kind == model::CellKind::Formula && cell.formula) {
        if (m_sheet.sheet->array_formula_at(m_range.first))
            return call.set_result(std::u16string_view(u"{" + cell.formula->text + u"}"));
        return call.set_result(std::u16string_view(cell.formula->text));
    }
    VARIANT value;
    TRY(cell_to_variant(m_sheet.workbook(), *m_sheet.sheet, cell, value));
    call.take_result(value);
    return {};
}

// ClearContents empties the cells and keeps their formats; Clear takes both. Either recalculates
// what read the cells, and refuses to clear part of an array formula.
Status Range::clear_contents(Call&) {
    TRY(m_sheet.check());
    TRY(refuse_change_of_part_of_an_array(m_sheet, m_range));
    RecalculationAfterPut recalculate(m_sheet, m_range);
    if (auto cleared = m_sheet.sheet->clear_contents(m_range); !cleared)
        return model_failure("Cannot clear the contents of " +
                                 model::format_range(m_range, model::Anchoring::Relative),
                             cleared.error());
    return {};
}

Status Range::clear(Call&) {
    TRY(m_sheet.check());
    TRY(refuse_change_of_part_of_an_array(m_sheet, m_range));
    RecalculationAfterPut recalculate(m_sheet, m_range);
    if (auto cleared = m_sheet.sheet->clear(m_range); !cleared)
        return model_failure("Cannot clear " + model::format_range(m_range, model::Anchoring::Relative),
                             cleared.error());
    return {};
}

std::span<const Range::Row> Range::member_rows() {
    static const Row k_rows[] = {
        {{u"Value", dispid::Value, DISPATCH_PROPERTYGET, 0, 1}, &Range::get_value},
        {{u"Value", dispid::Value, DISPATCH_PROPERTYPUT, 0, 1}, &Range::put_value},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_value},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_value},
        {{u"Address", dispid::Address, DISPATCH_PROPERTYGET, 0, 5}, &Range::get_address},
        {{u"SpecialCells", dispid::SpecialCells, DISPATCH_METHOD, 1, 1}, &Range::special_cells},
        {{u"Borders", dispid::Borders, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_borders},
        {{u"Interior", dispid::Interior, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_interior},
        {{u"ColumnWidth", dispid::ColumnWidth, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_column_width},
        {{u"ColumnWidth", dispid::ColumnWidth, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_column_width},
        {{u"RowHeight", dispid::RowHeight, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_row_height},
        {{u"RowHeight", dispid::RowHeight, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_row_height},
        {{u"HorizontalAlignment", dispid::HorizontalAlignment, DISPATCH_PROPERTYGET, 0, 0},
         &Range::get_horizontal_alignment},
        {{u"HorizontalAlignment", dispid::HorizontalAlignment, DISPATCH_PROPERTYPUT, 0, 0},
         &Range::put_horizontal_alignment},
        {{u"VerticalAlignment", dispid::VerticalAlignment, DISPATCH_PROPERTYGET, 0, 0},
         &Range::get_vertical_alignment},
        {{u"VerticalAlignment", dispid::VerticalAlignment, DISPATCH_PROPERTYPUT, 0, 0},
         &Range::put_vertical_alignment},
        {{u"WrapText", dispid::WrapText, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_wrap_text},
        {{u"WrapText", dispid::WrapText, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_wrap_text},
        {{u"Orientation", dispid::Orientation, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_orientation},
        {{u"Orientation", dispid::Orientation, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_orientation},
        {{u"AddIndent", dispid::AddIndent, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_add_indent},
        {{u"ShrinkToFit", dispid::ShrinkToFit, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_shrink_to_fit},
        {{u"ShrinkToFit", dispid::ShrinkToFit, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_shrink_to_fit},
        {{u"MergeCells", dispid::MergeCells, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_merge_cells},
        {{u"MergeCells", dispid::MergeCells, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_merge_cells},
        {{u"NumberFormat", dispid::NumberFormat, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_number_format},
        {{u"NumberFormat", dispid::NumberFormat, DISPATCH_PROPERTYPUT, 0, 0}, &Range::put_number_format},
        {{u"Formula", dispid::Formula, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_formula},
        {{u"ClearContents", dispid::ClearContents, DISPATCH_METHOD, 0, 0}, &Range::clear_contents},
        {{u"Clear", dispid::Clear, DISPATCH_METHOD, 0, 0}, &Range::clear},
        {{u"Row", dispid::Row, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_row},
        {{u"Column", dispid::Column, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_column},
        {{u"Count", dispid::Count, DISPATCH_PROPERTYGET, 0, 0}, &Range::get_count},
    };
    return k_rows;
}

ObjectRef make_range(SheetHandle sheet, model::CellRange range) {
    return make_object<Range>(std::move(sheet), range);
}

} // namespace sheetserver::automation
