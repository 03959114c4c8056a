/*
 * Converts a band of a range's rows, `begin` up to but not including `end`, into variants as the
 * visitor asks for them. Row and column numbers count from 0 at the range's top left. Empty cells
 * and rows without values are left out.
 */
#include "range_grid.h"

#include "cell_variant.h"

#include <vector>

namespace sheetserver::automation {

void RangeGrid::visit(std::uint32_t begin, std::uint32_t end, oleauto::GridVisitor& visitor) {
    const model::Worksheet& sheet = *m_sheet.sheet;
    DateStyles dates(m_sheet.workbook());
    const model::CellRange& range = m_range;
    std::vector<model::CellView> views;
    std::vector<oleauto::GridCell> cells;
    for (std::uint32_t row = begin; row < end; ++row) {
        sheet.cells_in_row(range.first.row + std::int32_t(row), range.first.column, range.last.column, views);
        cells.clear();
        for (const model::CellView& view : views) {
            oleauto::GridCell& cell = cells.emplace_back();
            cell.column = std::uint32_t(view.column - range.first.column);
            cell_to_element(dates, view, cell.value);
            // The element was added before its conversion, so an empty result is taken off again.
            if (cell.value.vt == VT_EMPTY)
                cells.pop_back();
        }
        if (!cells.empty())
            visitor.row(row, cells);
    }
}

} // namespace sheetserver::automation
