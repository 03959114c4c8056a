// A two-dimensional array of plain variants that a server answers a call with without building it:
// a range's values, hundreds of thousands of numbers and texts read from the server's own store.
//
// When the call came over the wire, the remoting layer writes the grid's elements straight into
// the answer's frame, in the bytes of the SAFEARRAY of VARIANTs (indexed from 1, rows first) it
// stands for: the client decodes exactly that array, while the server never holds the array, its
// BSTRs and the frame at once. A caller in the server's own process gets the SAFEARRAY as always:
// a member asks result_takes_grid() first and builds the array itself when the answer is not.
//
//     if (oleauto::result_takes_grid(result))
//         oleauto::put_grid_result(result, grid);  // the session encodes it, then releases it
//     else
//         ... SafeArrayCreate and fill ...
#pragma once

#include "oleauto/interfaces.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace oleauto {

// One element of a grid, as the variant it stands for: VT_EMPTY, VT_R8 and VT_DATE (`number`),
// VT_I4 and VT_ERROR (`integer`), VT_BOOL (`integer`: VARIANT_TRUE or VARIANT_FALSE) or VT_BSTR
// (`text`). A text marked `shared` may be shown by other elements with the very same view (the
// same characters at the same place): it then goes on the wire once, and the client's elements
// share one string, as they would for a SAFEARRAY whose elements share a BSTR (bstr_share).
struct GridElement {
    VARTYPE vt = VT_EMPTY;
    bool shared = false;
    std::int32_t integer = 0;
    double number = 0;
    std::u16string_view text;
};

// An element of a row: its column, counted from 0 within the grid, and its value.
struct GridCell {
    std::uint32_t column = 0;
    GridElement value;
};

// Receives the elements of a band of rows, a row's elements at a time (one call for a row's many
// cells keeps the cost per element to the encoding itself); rows and columns are counted from 0
// within the grid, each column's elements come in rows ascending, and an element not given is
// VT_EMPTY (a row with no element need not be given at all).
class GridVisitor {
  public:
    virtual void row(std::uint32_t row, std::span<const GridCell> cells) = 0;
    // One element on its own.
    void element(std::uint32_t row, std::uint32_t column, const GridElement& value) {
        const GridCell cell{column, value};
        this->row(row, std::span<const GridCell>(&cell, 1));
    }

  protected:
    ~GridVisitor() = default;
};

struct IVariantGrid : IUnknown {
    virtual std::uint32_t rows() = 0;
    virtual std::uint32_t columns() = 0;
    // Gives the elements of rows [begin, end) to `visitor`; every visit of a band gives the same
    // elements. Bands are visited from several threads at once, so a visit only reads.
    virtual void visit(std::uint32_t begin, std::uint32_t end, GridVisitor& visitor) = 0;

  protected:
    ~IVariantGrid() = default;
};

// {8E3F1C52-4B7A-4D2E-9A61-0C5D7B3E2F18}
extern const IID IID_IVariantGrid;

// Whether `result` is the result slot of a call that the remoting layer is answering over the
// wire on this thread, which takes a grid in place of the array.
bool result_takes_grid(const VARIANT* result);

// Puts `grid` (the result takes a reference of its own) into `result` as VT_UNKNOWN, when
// result_takes_grid(result): the answer then carries the array the grid stands for, and true.
// Otherwise false, and nothing changes. What the grid reads must stay unchanged until the call's
// answer has been written.
bool put_grid_result(VARIANT* result, IVariantGrid* grid);

} // namespace oleauto
