// Borders and Border: the lines of a range by the server's border indexes. The edges (7 left,
// 8 top, 9 bottom, 10 right) are the outer sides of the range's outer cells; the inside lines
// (11 vertical, 12 horizontal) are the sides the range's cells share, set on both cells of each
// pair; 5 and 6 are the diagonals of every cell.
#include "dispatch_object.h"
#include "objects.h"
#include "server_codes.h"
#include <automation/dispatch_ids.h>

#include <vector>

namespace sheetserver::automation {

namespace {

constexpr std::int32_t k_first_border_index = 5;
constexpr std::int32_t k_last_border_index = 12;

struct EdgePart {
    model::CellRange cells;
    model::BorderEdge edge;
};

// The cells and sides a border index stands for in a range; empty for inside lines of a range
// one cell wide or high, which has none.
std::vector<EdgePart> parts_of(std::int32_t index, const model::CellRange& r) {
    using model::BorderEdge;
    auto rows = [&](std::int32_t first, std::int32_t last) {
        return model::CellRange{{first, r.first.column}, {last, r.last.column}};
    };
    auto columns = [&](std::int32_t first, std::int32_t last) {
        return model::CellRange{{r.first.row, first}, {r.last.row, last}};
    };
    switch (index) {
    case 5:
        return {{r, BorderEdge::DiagonalDown}};
    case 6:
        return {{r, BorderEdge::DiagonalUp}};
    case 7:
        return {{columns(r.first.column, r.first.column), BorderEdge::Left}};
    case 8:
        return {{rows(r.first.row, r.first.row), BorderEdge::Top}};
    case 9:
        return {{rows(r.last.row, r.last.row), BorderEdge::Bottom}};
    case 10:
        return {{columns(r.last.column, r.last.column), BorderEdge::Right}};
    case 11:
        if (r.first.column == r.last.column)
            return {};
        return {{columns(r.first.column, r.last.column - 1), BorderEdge::Right},
                {columns(r.first.column + 1, r.last.column), BorderEdge::Left}};
    case 12:
        if (r.first.row == r.last.row)
            return {};
        return {{rows(r.first.row, r.last.row - 1), BorderEdge::Bottom},
                {rows(r.first.row + 1, r.last.row), BorderEdge::Top}};
    default:
        return {};
    }
}

class Border final : public DispatchObject<Border> {
  public:
    Border(SheetHandle sheet, model::CellRange range, std::int32_t index)
        : m_sheet(std::move(sheet)), m_range(range), m_index(index) {}

    static std::span<const Row> member_rows();

  private:
    Status change(const std::function<void(model::BorderLine&)>& change_line) {
        TRY(m_sheet.check());
        for (const EdgePart& part : parts_of(m_index, m_range)) {
            auto done =
                m_sheet.workbook().apply_style(*m_sheet.sheet, part.cells, [&](model::CellStyle& style) {
                    change_line(style.borders[part.edge]);
                });
            if (!done)
                return model_failure("Cannot set the border", done.error());
        }
        return {};
    }

    // The line all cells of the border share, or nothing when they differ (or there are none).
    std::optional<model::BorderLine> common_line() const {
        auto parts = parts_of(m_index, m_range);
        if (parts.empty())
            return std::nullopt;
        const model::Workbook& book = m_sheet.workbook();
        const EdgePart& part = parts.front();
        model::BorderLine first =
            book.cell_style(*m_sheet.sheet, part.cells.first.row, part.cells.first.column).borders[part.edge];
        for (std::int32_t row = part.cells.first.row; row <= part.cells.last.row; ++row) {
            for (std::int32_t column = part.cells.first.column; column <= part.cells.last.column; ++column) {
                if (!(book.cell_style(*m_sheet.sheet, row, column).borders[part.edge] == first))
                    return std::nullopt;
            }
        }
        return first;
    }

    template <typename Report> Status report(Call& call, Report value_of) {
        TRY(m_sheet.check());
        auto line = common_line();
        if (!line) {
            VARIANT null;
            null.vt = VT_NULL;
            call.take_result(null);
        } else {
            call.set_result(static_cast<std::int32_t>(value_of(*line)));
        }
        return {};
    }

    Status get_line_style(Call& call) {
        return report(call,
                      [](const model::BorderLine& line) { return static_cast<std::int32_t>(line.style); });
    }
    Status put_line_style(Call& call) {
        std::int32_t code = TRY(call.int_value());
        if (!model::is_line_style(code))
            return Failure::exception("LineStyle cannot be " + std::to_string(code) +
                                          "; use 1, -4115, -4118, -4119, 4, 5, 13 or -4142.",
                                      E_INVALIDARG);
        return change([&](model::BorderLine& line) { line.style = static_cast<model::LineStyle>(code); });
    }

    Status get_weight(Call& call) {
        return report(call,
                      [](const model::BorderLine& line) { return static_cast<std::int32_t>(line.weight); });
    }
    // Giving a weight to a side without a line draws it, continuous.
    Status put_weight(Call& call) {
        std::int32_t code = TRY(call.int_value());
        if (!model::is_border_weight(code))
            return Failure::exception("Weight cannot be " + std::to_string(code) + "; use 1, 2, -4138 or 4.",
                                      E_INVALIDARG);
        return change([&](model::BorderLine& line) {
            line.weight = static_cast<model::BorderWeight>(code);
            if (!line.is_drawn())
                line.style = model::LineStyle::Continuous;
        });
    }

    Status get_colour_index(Call& call) {
        return report(call, [](const model::BorderLine& line) {
            return line.is_drawn() ? colour_index_of(line.colour_index) : k_colour_index_none;
        });
    }
    // A colour draws a side that had no line; "none" takes the line away.
    Status put_colour_index(Call& call) {
        std::int32_t code = TRY(call.int_value());
        if (code == k_colour_index_none)
            return change([](model::BorderLine& line) { line.style = model::LineStyle::None; });
        auto palette_index = palette_index_from_colour_index(code);
        if (!palette_index)
            return Failure::exception("ColorIndex cannot be " + std::to_string(code) +
                                          "; use 1 to 56, -4105 (automatic) or -4142 (none).",
                                      E_INVALIDARG);
        return change([&](model::BorderLine& line) {
            line.colour_index = *palette_index;
            if (!line.is_drawn())
                line.style = model::LineStyle::Continuous;
        });
    }

    SheetHandle m_sheet;
    model::CellRange m_range;
    std::int32_t m_index;
};

std::span<const Border::Row> Border::member_rows() {
    static const Row k_rows[] = {
        {{u"LineStyle", dispid::LineStyle, DISPATCH_PROPERTYGET, 0, 0}, &Border::get_line_style},
        {{u"LineStyle", dispid::LineStyle, DISPATCH_PROPERTYPUT, 0, 0}, &Border::put_line_style},
        {{u"Weight", dispid::Weight, DISPATCH_PROPERTYGET, 0, 0}, &Border::get_weight},
        {{u"Weight", dispid::Weight, DISPATCH_PROPERTYPUT, 0, 0}, &Border::put_weight},
        {{u"ColorIndex", dispid::ColorIndex, DISPATCH_PROPERTYGET, 0, 0}, &Border::get_colour_index},
        {{u"ColorIndex", dispid::ColorIndex, DISPATCH_PROPERTYPUT, 0, 0}, &Border::put_colour_index},
    };
    return k_rows;
}

class Borders final : public DispatchObject<Borders> {
  public:
    Borders(SheetHandle sheet, model::CellRange range) : m_sheet(std::move(sheet)), m_range(range) {}

    static std::span<const Row> member_rows();

  private:
    Status get_item(Call& call) {
        TRY(m_sheet.check());
        std::int32_t index = TRY(call.int_argument(0));
        if (index < k_first_border_index || index > k_last_border_index)
            return Failure::dispatch(DISP_E_BADINDEX, 0);
        call.set_result(make_border(m_sheet, m_range, index).get());
        return {};
    }

    Status get_count(Call& call) {
        call.set_result(k_last_border_index - k_first_border_index + 1);
        return {};
    }

    SheetHandle m_sheet;
    model::CellRange m_range;
};

std::span<const Borders::Row> Borders::member_rows() {
    static const Row k_rows[] = {
        {{u"Item", dispid::Item, DISPATCH_PROPERTYGET, 1, 0}, &Borders::get_item},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, 1, 0}, &Borders::get_item},
        {{u"Count", dispid::Count, DISPATCH_PROPERTYGET, 0, 0}, &Borders::get_count},
    };
    return k_rows;
}

} // namespace

ObjectRef make_borders(SheetHandle sheet, model::CellRange range) {
    return make_object<Borders>(std::move(sheet), range);
}

ObjectRef make_border(SheetHandle sheet, model::CellRange range, std::int32_t index) {
    return make_object<Border>(std::move(sheet), range, index);
}

} // namespace sheetserver::automation
