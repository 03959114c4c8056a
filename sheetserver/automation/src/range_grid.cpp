#include "range_grid.h"

#include "cell_variant.h"

#include <functional>

namespace sheetserver::automation {

void RangeGrid::visit(std::uint32_t begin, std::uint32_t end, oleauto::GridVisitor& visitor) {
    const model::Worksheet& sheet = *m_sheet.sheet;
    DateStyles dates(m_sheet.workbook());
    const model::CellRange& range = m_range;
    std::int32_t row = range.first.row + std::int32_t(begin);
    // One visitor for all rows of the band: 65,000 rows would otherwise make as many.
    const std::function<void(const model::CellView&)> visit_cell = [&](const model::CellView& cell) {
        if (cell.column < range.first.column || cell.column > range.last.column)
            return;
        oleauto::GridElement element = cell_to_element(dates, cell);
        if (element.vt != VT_EMPTY)
            visitor.element(std::uint32_t(row - range.first.row),
                            std::uint32_t(cell.column - range.first.column), element);
    };
    for (; row < range.first.row + std::int32_t(end); ++row)
        sheet.for_each_cell_in_row(row, visit_cell);
}

} // namespace sheetserver::automation
