// Cell formatting: borders, fills, column widths, row heights, alignment.
#include "cellbridge.h"
#include "globals.h"
#include "narrow_text.h"

#include <cstring>
#include <string>

using namespace cellbridge;

namespace {

// The range named by "first:second" on the current worksheet; without ':' the first cell is empty.
DispatchRef lookup_range(const char* text) {
    std::string range = text ? text : "";
    std::size_t colon = range.find(':');
    std::string first = colon == std::string::npos ? std::string() : range.substr(0, colon);
    std::string second = colon == std::string::npos ? range : range.substr(colon + 1);
    OwnedVariant cell1 = text_variant(first.c_str());
    OwnedVariant cell2 = text_variant(second.c_str());
    return g_Sheet.get_object(Operation::WorksheetRange,
                              {Argument::variant(cell1.get()), Argument::variant(cell2.get())});
}

// The one-cell range at `address`, given as both of its cells.
DispatchRef lookup_cell(const std::string& address) {
    OwnedVariant cell = text_variant(address.c_str());
    return g_Sheet.get_object(Operation::WorksheetRange,
                              {Argument::variant(cell.get()), Argument::variant(cell.get())});
}

OwnedVariant integer_variant(std::int32_t value) {
    OwnedVariant variant;
    variant->vt = VT_I4;
    variant->lVal = value;
    return variant;
}

const VARIANT& flag_variant(std::int32_t flag) {
    return (flag & 0xFF) ? g_True.get() : g_False.get();
}

bool flag(std::int32_t slot) {
    return (slot & 0xFF) != 0;
}

} // namespace

extern "C" {

CELLBRIDGE_API int32_t SetCellsBorder(const char* range, int32_t insideHorizontal, int32_t insideVertical,
                                      int32_t rightEdge, int32_t leftEdge, int32_t topEdge,
                                      int32_t bottomEdge, int32_t lineStyle, int32_t weight,
                                      int32_t colorIndex) {
    if (!g_Started)
        return 0;
    DispatchRef borders = lookup_range(range).get_object(Operation::RangeBorders);
    OwnedVariant weightValue = integer_variant(weight);
    OwnedVariant colorValue = integer_variant(colorIndex);
    OwnedVariant styleValue = integer_variant(lineStyle);
    // The server's border indexes, in the order they are set.
    const struct {
        bool chosen;
        std::int32_t index;
    } order[] = {{flag(insideHorizontal), 12}, {flag(insideVertical), 11}, {flag(bottomEdge), 9},
                 {flag(leftEdge), 7},          {flag(rightEdge), 10},      {flag(topEdge), 8}};
    for (const auto& border : order) {
        if (!border.chosen)
            continue;
        borders.get_object(Operation::BordersItem, {Argument::integer(border.index)})
            .put(Operation::BorderWeight, Argument::variant(weightValue.get()));
        borders.get_object(Operation::BordersItem, {Argument::integer(border.index)})
            .put(Operation::BorderColorIndex, Argument::variant(colorValue.get()));
        borders.get_object(Operation::BordersItem, {Argument::integer(border.index)})
            .put(Operation::BorderLineStyle, Argument::variant(styleValue.get()));
    }
    return 1;
}

CELLBRIDGE_API int32_t SetColor(const char* range, int32_t color) {
    if (!g_Started)
        return 0;
    DispatchRef cells = lookup_range(range);
    DispatchRef interior = cells.get_object(Operation::RangeInterior);
    interior.put(Operation::InteriorColor, Argument::variant(integer_variant(color).get()));
    return 1;
}

CELLBRIDGE_API bool SetColorIndex(const char* range, int32_t colorIndex) {
    if (!g_Started)
        return false;
    DispatchRef cells = lookup_range(range);
    DispatchRef interior = cells.get_object(Operation::RangeInterior);
    interior.put(Operation::InteriorColorIndex, Argument::variant(integer_variant(colorIndex).get()));
    return true;
}

CELLBRIDGE_API bool SetColWidth(const char* column, int32_t width) {
    if (!g_Started)
        return false;
    // The column's cell in row 1; the server applies a width set on a cell to its whole column.
    DispatchRef cell = lookup_cell(std::string(column ? column : "") + "1");
    cell.put(Operation::RangeColumnWidth, Argument::variant(integer_variant(width).get()));
    return true;
}

CELLBRIDGE_API bool SetRowHeight(const char* row, int32_t height) {
    if (!g_Started)
        return false;
    DispatchRef cell = lookup_cell("A" + std::string(row ? row : ""));
    cell.put(Operation::RangeRowHeight, Argument::variant(integer_variant(height).get()));
    return true;
}

CELLBRIDGE_API bool SetParams(const char* range, int32_t horizontalAlignment, int32_t verticalAlignment,
                              int32_t wrapText, int32_t orientation, int32_t addIndent, int32_t shrinkToFit,
                              int32_t mergeCells) {
    if (!g_Started)
        return false;
    DispatchRef cells = lookup_range(range);
    cells.put(Operation::RangeHorizontalAlignment,
              Argument::variant(integer_variant(horizontalAlignment).get()));
    cells.put(Operation::RangeVerticalAlignment, Argument::variant(integer_variant(verticalAlignment).get()));
    cells.put(Operation::RangeWrapText, Argument::variant(flag_variant(wrapText)));
    cells.put(Operation::RangeOrientation, Argument::variant(integer_variant(orientation).get()));
    cells.put(Operation::RangeAddIndent, Argument::variant(flag_variant(addIndent)));
    cells.put(Operation::RangeShrinkToFit, Argument::variant(flag_variant(shrinkToFit)));
    cells.put(Operation::RangeMergeCells, Argument::variant(flag_variant(mergeCells)));
    return true;
}

} // extern "C"
