// Worksheet: ranges by reference, page setup, page breaks, printing.
#include "dispatch_object.h"
#include "objects.h"
#include "print_out.h"
#include "recalculation.h"
#include <automation/dispatch_ids.h>
#include <formula/sheet_references.h>

#include <oleauto/bstr.h>

namespace sheetserver::automation {

namespace {

// Asked for with QueryInterface, a Worksheet of this server hands out itself: how a worksheet
// passed back as an argument (Worksheets.Add's Before and After) is recognised.
// {9B3E5F12-4C7A-4D81-B6E0-2A9D7C1F3E58}
const IID k_worksheet_identity_iid = {
    0x9B3E5F12, 0x4C7A, 0x4D81, {0xB6, 0xE0, 0x2A, 0x9D, 0x7C, 0x1F, 0x3E, 0x58}};

Result<model::CellRange> parse_reference(const std::u16string& text) {
    auto range = model::parse_range(text);
    if (!range)
        return Failure::exception("\"" + oleauto::utf8_from_u16(text) +
                                      "\" is not a cell reference: " + range.error().message,
                                  E_INVALIDARG);
    return *range;
}

// What a Cell argument names: a reference or range text, or a Range of the same sheet; nothing
// for an omitted or empty one.
Result<std::optional<model::CellRange>> cells_named(const ArgumentView& view, unsigned position,
                                                    const SheetHandle& sheet) {
    if (view.missing() || view.empty())
        return std::optional<model::CellRange>();
    if (view.type() == VT_DISPATCH) {
        auto identity = range_identity(view.variant()->pdispVal);
        if (!identity)
            return Failure::dispatch(DISP_E_TYPEMISMATCH, position);
        if (identity->sheet.sheet != sheet.sheet)
            return Failure::exception("Range takes ranges of its own worksheet only.", E_INVALIDARG);
        return std::optional<model::CellRange>(identity->range);
    }
    if (view.type() != VT_BSTR)
        return Failure::dispatch(DISP_E_TYPEMISMATCH, position);
    std::u16string text(oleauto::bstr_view(view.variant()->bstrVal));
    if (text.empty())
        return std::optional<model::CellRange>();
    model::CellRange range = TRY(parse_reference(text));
    return std::optional<model::CellRange>(range);
}

class Worksheet final : public DispatchObject<Worksheet> {
  public:
    explicit Worksheet(SheetHandle sheet) : m_sheet(std::move(sheet)) {}

    static std::span<const Row> member_rows();
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object && riid == k_worksheet_identity_iid) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return DispatchCore::QueryInterface(riid, object);
    }
    const SheetHandle& sheet() const { return m_sheet; }

  private:
    // Range(Cell1, Cell2): either may be a reference, a range text or a Range; an empty or omitted one
    // stands for the other alone; with both, the rectangle spanning the two.
    Status get_range(Call& call) {
        TRY(m_sheet.check());
        auto first = TRY(cells_named(call.argument(0), 0, m_sheet));
        auto second = TRY(cells_named(call.argument(1), 1, m_sheet));
        if (!first && !second)
            return Failure::exception(
                "Range needs a cell reference such as \"A1\" or \"A1:C3\"; Cell1 and Cell2 "
                "are both empty.",
                E_INVALIDARG);
        model::CellRange range = first ? *first : *second;
        if (first && second) {
            range = model::make_range({std::min(first->first.row, second->first.row),
                                       std::min(first->first.column, second->first.column)},
                                      {std::max(first->last.row, second->last.row),
                                       std::max(first->last.column, second->last.column)});
        }
        call.set_result(make_range(m_sheet, range).get());
        return {};
    }

    Status get_page_setup(Call& call) {
        TRY(m_sheet.check());
        call.set_result(make_page_setup(m_sheet).get());
        return {};
    }

    Status get_vertical_page_breaks(Call& call) {
        TRY(m_sheet.check());
        call.set_result(make_vertical_page_breaks(m_sheet).get());
        return {};
    }

    Status get_horizontal_page_breaks(Call& call) {
        TRY(m_sheet.check());
        call.set_result(make_horizontal_page_breaks(m_sheet).get());
        return {};
    }

    Status print_out(Call& call) {
        TRY(m_sheet.check());
        return print_worksheet(m_sheet, call);
    }

    Status get_name(Call& call) {
        TRY(m_sheet.check());
        return call.set_result(std::u16string_view(m_sheet.sheet->name()));
    }

    Status put_name(Call& call) {
        TRY(m_sheet.check());
        std::u16string name = TRY(to_text(call.value(), k_put_value_position));
        auto index = m_sheet.workbook().index_of(*m_sheet.sheet);
        const std::u16string old_name = m_sheet.sheet->name();
        auto renamed = m_sheet.workbook().rename_sheet(*index, name);
        if (!renamed)
            return model_failure("Cannot rename the worksheet", renamed.error());
        // Formulas go on reading the sheet under its new name; then what names sheets resolves anew.
        (void)formula::rename_sheet_references(m_sheet.workbook(), old_name, name);
        recalculate_after_sheets_changed(*m_sheet.book);
        return {};
    }

    // A cell of this sheet found in a cycle by the latest recalculation; Nothing when none.
    Status get_circular_reference(Call& call) {
        TRY(m_sheet.check());
        auto cell = circular_reference_of(m_sheet);
        call.set_result(cell ? make_range(m_sheet, model::single_cell_range(*cell)).get() : nullptr);
        return {};
    }

    Status get_index(Call& call) {
        TRY(m_sheet.check());
        call.set_result(static_cast<std::int32_t>(*m_sheet.workbook().index_of(*m_sheet.sheet) + 1));
        return {};
    }

    Status activate(Call&) {
        TRY(m_sheet.check());
        auto shown = m_sheet.workbook().set_active_sheet(*m_sheet.workbook().index_of(*m_sheet.sheet));
        if (!shown)
            return model_failure("Cannot activate the worksheet", shown.error());
        m_sheet.server->activate(m_sheet.book);
        return {};
    }

    SheetHandle m_sheet;
};

std::span<const Worksheet::Row> Worksheet::member_rows() {
    static const Row k_rows[] = {
        {{u"Range", dispid::Range, DISPATCH_PROPERTYGET, 1, 1}, &Worksheet::get_range},
        {{u"PageSetup", dispid::PageSetup, DISPATCH_PROPERTYGET, 0, 0}, &Worksheet::get_page_setup},
        {{u"VPageBreaks", dispid::VPageBreaks, DISPATCH_PROPERTYGET, 0, 0},
         &Worksheet::get_vertical_page_breaks},
        {{u"HPageBreaks", dispid::HPageBreaks, DISPATCH_PROPERTYGET, 0, 0},
         &Worksheet::get_horizontal_page_breaks},
        {{u"PrintOut", dispid::PrintOut, DISPATCH_METHOD, 0, 9}, &Worksheet::print_out},
        {{u"Name", dispid::Name, DISPATCH_PROPERTYGET, 0, 0}, &Worksheet::get_name},
        {{u"Name", dispid::Name, DISPATCH_PROPERTYPUT, 0, 0}, &Worksheet::put_name},
        {{u"Index", dispid::Index, DISPATCH_PROPERTYGET, 0, 0}, &Worksheet::get_index},
        {{u"Activate", dispid::Activate, DISPATCH_METHOD, 0, 0}, &Worksheet::activate},
        {{u"CircularReference", dispid::CircularReference, DISPATCH_PROPERTYGET, 0, 0},
         &Worksheet::get_circular_reference},
    };
    return k_rows;
}

} // namespace

ObjectRef make_worksheet(SheetHandle sheet) {
    return make_object<Worksheet>(std::move(sheet));
}

std::optional<SheetHandle> worksheet_identity(IDispatch* object) {
    if (!object)
        return std::nullopt;
    void* raw = nullptr;
    if (FAILED(object->QueryInterface(k_worksheet_identity_iid, &raw)) || !raw)
        return std::nullopt;
    auto* worksheet = static_cast<Worksheet*>(static_cast<IDispatch*>(raw));
    SheetHandle sheet = worksheet->sheet();
    worksheet->Release();
    return sheet;
}

} // namespace sheetserver::automation
