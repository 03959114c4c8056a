// VPageBreaks, HPageBreaks and their items: the page breaks of a worksheet, the automatic ones the
// page layout puts inside its print areas and every manual one, as the layout finds them at the
// moment of each call, so that a count or an item follows every change of sizes, setup or cells.
// A break is named by the column (row) it stands before.
#include "dispatch_object.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

#include <layout/page_layout.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace sheetserver::automation {

namespace {

// The server's codes for the kind of a page break.
constexpr std::int32_t k_break_manual = -4135;
constexpr std::int32_t k_break_automatic = -4105;

// What differs between vertical and horizontal breaks.
struct Direction {
    const char* collection; // "VPageBreaks"
    const char* line;       // what a break stands before: "column"
    // The two ways a break is dragged off the print area, and their names for messages.
    std::int32_t drag_away, drag_back;
    const char* drag_names;
    const std::vector<layout::PageBreak>& (*breaks)(const layout::SheetLayout&);
    const std::vector<std::int32_t>& (*manual)(const model::Worksheet&);
    model::Status (model::Worksheet::*add)(std::int32_t);
    model::Status (model::Worksheet::*remove)(std::int32_t);
    // The largest zoom at which a print area needs no automatic break this way.
    model::Result<std::uint16_t> (*zoom_to_fit)(const model::Workbook&, const model::Worksheet&, std::size_t);
    // The cell just after the break: row 1 of the column (column 1 of the row).
    model::CellAddress (*location)(std::int32_t before);
    // Where a Range passed to Add puts the break.
    std::int32_t (*before_of)(const model::CellRange&);
};

const Direction k_vertical{
    "VPageBreaks",
    "column",
    -4161, // to the right
    -4159, // to the left
    "to the right (-4161) or the left (-4159)",
    [](const layout::SheetLayout& layout) -> const std::vector<layout::PageBreak>& {
        return layout.vertical_breaks;
    },
    [](const model::Worksheet& sheet) -> const std::vector<std::int32_t>& { return sheet.vertical_breaks(); },
    &model::Worksheet::add_vertical_break,
    &model::Worksheet::remove_vertical_break,
    &layout::zoom_to_fit_width,
    [](std::int32_t before) {
        return model::CellAddress{1, before};
    },
    [](const model::CellRange& range) { return range.first.column; },
};

const Direction k_horizontal{
    "HPageBreaks",
    "row",
    -4121, // down
    -4162, // up
    "down (-4121) or up (-4162)",
    [](const layout::SheetLayout& layout) -> const std::vector<layout::PageBreak>& {
        return layout.horizontal_breaks;
    },
    [](const model::Worksheet& sheet) -> const std::vector<std::int32_t>& {
        return sheet.horizontal_breaks();
    },
    &model::Worksheet::add_horizontal_break,
    &model::Worksheet::remove_horizontal_break,
    &layout::zoom_to_fit_height,
    [](std::int32_t before) {
        return model::CellAddress{before, 1};
    },
    [](const model::CellRange& range) { return range.first.row; },
};

Result<layout::SheetLayout> layout_of(const SheetHandle& sheet) {
    auto laid = layout::lay_out(sheet.workbook(), *sheet.sheet);
    if (!laid)
        return model_failure("Cannot lay out the worksheet's pages", laid.error());
    return std::move(*laid);
}

bool is_manual(const Direction& direction, const model::Worksheet& sheet, std::int32_t before) {
    const auto& manual = direction.manual(sheet);
    return std::binary_search(manual.begin(), manual.end(), before);
}

ObjectRef make_page_break(SheetHandle sheet, const Direction& direction, std::int32_t before);

class PageBreakItem final : public DispatchObject<PageBreakItem> {
  public:
    PageBreakItem(SheetHandle sheet, const Direction& direction, std::int32_t before)
        : m_sheet(std::move(sheet)), m_direction(direction), m_before(before) {}

    static std::span<const Row> member_rows();

  private:
    // Whether the break is still there: a manual one while the sheet keeps it, an automatic one
    // while the layout puts it there. Gives its kind.
    Result<bool> find_manual() const {
        TRY(m_sheet.check());
        if (is_manual(m_direction, *m_sheet.sheet, m_before))
            return true;
        layout::SheetLayout layout = TRY(layout_of(m_sheet));
        const auto& breaks = m_direction.breaks(layout);
        if (std::none_of(breaks.begin(), breaks.end(),
                         [&](const layout::PageBreak& page_break) { return page_break.before == m_before; }))
            return Failure::exception(std::string("The page break before ") + m_direction.line + " " +
                                      std::to_string(m_before) +
                                      " no longer exists (the pages changed); fetch the sheet's " +
                                      m_direction.collection + " again.");
        return false;
    }

    // DragOff(Direction, RegionIndex): dragging a manual break off the print area removes it. An
    // automatic break cannot go by itself, so the sheet is scaled down until the columns (rows) of
    // that region of the print area fit, as far as 10 %; the zoom is kept in the page setup and
    // fitting to pages turned off.
    Status drag_off(Call& call) {
        const bool manual = TRY(find_manual());
        std::int32_t direction = TRY(call.int_argument(0));
        std::int32_t region = TRY(call.int_argument(1));
        if (direction != m_direction.drag_away && direction != m_direction.drag_back)
            return Failure::exception(std::string("A ") + m_direction.line + " page break is dragged off " +
                                          m_direction.drag_names + "; direction " +
                                          std::to_string(direction) + " is neither.",
                                      E_INVALIDARG);
        std::size_t regions = std::max<std::size_t>(1, m_sheet.sheet->page_setup().print_area.size());
        if (region < 1 || static_cast<std::size_t>(region) > regions)
            return Failure::exception("RegionIndex " + std::to_string(region) +
                                          " names no print region; the sheet has " + std::to_string(regions) +
                                          ".",
                                      E_INVALIDARG);
        if (manual) {
            auto removed = (m_sheet.sheet->*m_direction.remove)(m_before);
            if (!removed)
                return model_failure("Cannot remove the page break", removed.error());
            return {};
        }
        layout::SheetLayout layout = TRY(layout_of(m_sheet));
        auto zoom =
            m_direction.zoom_to_fit(m_sheet.workbook(), *m_sheet.sheet, static_cast<std::size_t>(region - 1));
        if (!zoom)
            return model_failure("Cannot scale the sheet to drop the page break", zoom.error());
        model::PageSetup setup = m_sheet.sheet->page_setup();
        const auto current = static_cast<std::uint16_t>(std::lround(layout.scale * 100));
        setup.scale_percent = std::min(*zoom, current);
        setup.fit_to_pages = false;
        auto set = m_sheet.sheet->set_page_setup(setup);
        if (!set)
            return model_failure("Cannot scale the sheet to drop the page break", set.error());
        return {};
    }

    // Delete: removes a manual break; an automatic one is the layout's and stays.
    Status remove(Call&) {
        const bool manual = TRY(find_manual());
        if (!manual)
            return Failure::exception(
                std::string("The page break before ") + m_direction.line + " " + std::to_string(m_before) +
                    " is automatic and cannot be deleted; drag it off or change the scale.",
                E_INVALIDARG);
        auto removed = (m_sheet.sheet->*m_direction.remove)(m_before);
        if (!removed)
            return model_failure("Cannot delete the page break", removed.error());
        return {};
    }

    Status get_location(Call& call) {
        (void)TRY(find_manual());
        call.set_result(make_range(m_sheet, model::single_cell_range(m_direction.location(m_before))).get());
        return {};
    }

    Status get_type(Call& call) {
        const bool manual = TRY(find_manual());
        call.set_result(manual ? k_break_manual : k_break_automatic);
        return {};
    }

    SheetHandle m_sheet;
    const Direction& m_direction;
    std::int32_t m_before;
};

std::span<const PageBreakItem::Row> PageBreakItem::member_rows() {
    static const Row k_rows[] = {
        {{u"Delete", dispid::Delete, DISPATCH_METHOD, 0, 0}, &PageBreakItem::remove},
        {{u"DragOff", dispid::DragOff, DISPATCH_METHOD, 2, 0}, &PageBreakItem::drag_off},
        {{u"Location", dispid::Location, DISPATCH_PROPERTYGET, 0, 0}, &PageBreakItem::get_location},
        {{u"Type", dispid::Type, DISPATCH_PROPERTYGET, 0, 0}, &PageBreakItem::get_type},
    };
    return k_rows;
}

class PageBreakCollection final : public DispatchObject<PageBreakCollection> {
  public:
    PageBreakCollection(SheetHandle sheet, const Direction& direction)
        : m_sheet(std::move(sheet)), m_direction(direction) {}

    static std::span<const Row> member_rows();

  private:
    Status get_count(Call& call) {
        TRY(m_sheet.check());
        layout::SheetLayout layout = TRY(layout_of(m_sheet));
        call.set_result(static_cast<std::int32_t>(m_direction.breaks(layout).size()));
        return {};
    }

    Status get_item(Call& call) {
        TRY(m_sheet.check());
        std::int32_t index = TRY(call.int_argument(0));
        layout::SheetLayout layout = TRY(layout_of(m_sheet));
        const auto& breaks = m_direction.breaks(layout);
        if (index < 1 || static_cast<std::size_t>(index) > breaks.size())
            return Failure::dispatch(DISP_E_BADINDEX, 0);
        call.set_result(
            make_page_break(m_sheet, m_direction, breaks[static_cast<std::size_t>(index - 1)].before).get());
        return {};
    }

    // Add(Before): a manual break before the first column (row) of a range of this sheet.
    Status add(Call& call) {
        TRY(m_sheet.check());
        ArgumentView before = call.argument(0);
        if (before.missing())
            return Failure::dispatch(DISP_E_PARAMNOTOPTIONAL, 0);
        std::optional<RangeIdentity> range;
        if (before.type() == VT_DISPATCH)
            range = range_identity(before.variant()->pdispVal);
        if (!range)
            return Failure::dispatch(DISP_E_TYPEMISMATCH, 0);
        if (range->sheet.sheet != m_sheet.sheet)
            return Failure::exception("Before must be a range of the same worksheet.", E_INVALIDARG);
        const std::int32_t at = m_direction.before_of(range->range);
        auto added = (m_sheet.sheet->*m_direction.add)(at);
        if (!added)
            return model_failure("Cannot add a page break", added.error());
        call.set_result(make_page_break(m_sheet, m_direction, at).get());
        return {};
    }

    SheetHandle m_sheet;
    const Direction& m_direction;
};

std::span<const PageBreakCollection::Row> PageBreakCollection::member_rows() {
    static const Row k_rows[] = {
        {{u"Count", dispid::Count, DISPATCH_PROPERTYGET, 0, 0}, &PageBreakCollection::get_count},
        {{u"Item", dispid::Item, DISPATCH_PROPERTYGET, 1, 0}, &PageBreakCollection::get_item},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, 1, 0}, &PageBreakCollection::get_item},
        {{u"Add", dispid::Add, DISPATCH_METHOD, 1, 0}, &PageBreakCollection::add},
    };
    return k_rows;
}

ObjectRef make_page_break(SheetHandle sheet, const Direction& direction, std::int32_t before) {
    return make_object<PageBreakItem>(std::move(sheet), direction, before);
}

} // namespace

ObjectRef make_vertical_page_breaks(SheetHandle sheet) {
    return make_object<PageBreakCollection>(std::move(sheet), k_vertical);
}

ObjectRef make_vertical_page_break(SheetHandle sheet, std::int32_t before_column) {
    return make_page_break(std::move(sheet), k_vertical, before_column);
}

ObjectRef make_horizontal_page_breaks(SheetHandle sheet) {
    return make_object<PageBreakCollection>(std::move(sheet), k_horizontal);
}

ObjectRef make_horizontal_page_break(SheetHandle sheet, std::int32_t before_row) {
    return make_page_break(std::move(sheet), k_horizontal, before_row);
}

} // namespace sheetserver::automation
