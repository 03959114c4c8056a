// Range: a rectangle of cells of one worksheet. Its members are spread over range.cpp (the
// object, addresses, the last cell, sub-objects), range_value_get.cpp and range_value_put.cpp
// (Value) and range_format.cpp (sizes, alignment, wrapping, orientation, merging).
#pragma once

#include "dispatch_object.h"
#include "objects.h"

namespace sheetserver::automation {

// Asked for with QueryInterface, a Range of this server hands out itself: how a Range passed
// back as an argument (RelativeTo, Before) is recognised.
extern const IID k_range_identity_iid;

class Range final : public DispatchObject<Range> {
  public:
    Range(SheetHandle sheet, model::CellRange range) : m_sheet(std::move(sheet)), m_range(range) {}

    static std::span<const Row> member_rows();
    HRESULT QueryInterface(REFIID riid, void** object) override;

    const SheetHandle& sheet() const { return m_sheet; }
    const model::CellRange& range() const { return m_range; }

  private:
    // range.cpp
    Status get_address(Call& call);
    Status special_cells(Call& call);
    Status get_borders(Call& call);
    Status get_interior(Call& call);
    Status get_row(Call& call);
    Status get_column(Call& call);
    Status get_count(Call& call);
    Status get_formula(Call& call);
    Status clear_contents(Call& call);
    Status clear(Call& call);
    // range_value_get.cpp, range_value_put.cpp
    Status get_value(Call& call);
    Status put_value(Call& call);
    // range_format.cpp
    Status get_column_width(Call& call);
    Status put_column_width(Call& call);
    Status get_row_height(Call& call);
    Status put_row_height(Call& call);
    Status get_horizontal_alignment(Call& call);
    Status put_horizontal_alignment(Call& call);
    Status get_vertical_alignment(Call& call);
    Status put_vertical_alignment(Call& call);
    Status get_wrap_text(Call& call);
    Status put_wrap_text(Call& call);
    Status get_orientation(Call& call);
    Status put_orientation(Call& call);
    Status put_add_indent(Call& call);
    Status get_shrink_to_fit(Call& call);
    Status put_shrink_to_fit(Call& call);
    Status get_merge_cells(Call& call);
    Status put_merge_cells(Call& call);
    Status get_number_format(Call& call);
    Status put_number_format(Call& call);

    // Changes the style of every cell of the range (range_format.cpp).
    Status change_style(const char* what, const std::function<void(model::CellStyle&)>& change);

    SheetHandle m_sheet;
    model::CellRange m_range;
};

} // namespace sheetserver::automation
