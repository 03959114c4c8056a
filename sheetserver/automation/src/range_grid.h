// The values of a range as a grid of variants (oleauto/variant_grid.h): what Range.Value answers
// a call that came over the wire with, the cells read as the answer is written.
#pragma once

#include "server_state.h"

#include <model/cell_reference.h>
#include <oleauto/ref_counted.h>
#include <oleauto/variant_grid.h>

#include <cstdint>
#include <utility>

namespace sheetserver::automation {

class RangeGrid final : public oleauto::RefCounted<oleauto::IVariantGrid, &oleauto::IID_IVariantGrid> {
  public:
    // Holds the sheet's book open; the range lies in the grid.
    RangeGrid(SheetHandle sheet, const model::CellRange& range) : m_sheet(std::move(sheet)), m_range(range) {}

    std::uint32_t rows() override { return std::uint32_t(m_range.row_count()); }
    std::uint32_t columns() override { return std::uint32_t(m_range.column_count()); }
    void visit(std::uint32_t begin, std::uint32_t end, oleauto::GridVisitor& visitor) override;

  private:
    SheetHandle m_sheet;
    model::CellRange m_range;
};

} // namespace sheetserver::automation
