// Range.Value put: one value fills the range, an array fills it from the top left.
#include "cell_variant.h"
#include "range.h"
#include "range_value_common.h"
#include "recalculation.h"

#include <oleauto/safearray.h>

#include <cstring>

namespace sheetserver::automation {

namespace {

// Holds an array's data for reading and lets it go on every path out.
class ArrayAccess {
  public:
    explicit ArrayAccess(SAFEARRAY* array) : m_array(array) {
        // On failure the pointer stays null, which tells the destructor that there is no access to
        // give back.
        if (FAILED(SafeArrayAccessData(array, &m_data)))
            m_data = nullptr;
    }
    ~ArrayAccess() {
        if (m_data)
            SafeArrayUnaccessData(m_array);
    }
    // A copy would give back the same access twice.
    ArrayAccess(const ArrayAccess&) = delete;
    ArrayAccess& operator=(const ArrayAccess&) = delete;
    const BYTE* data() const { return static_cast<const BYTE*>(m_data); }

  private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
};

// The size an element of this type takes in an array; 0 for a type a cell cannot take.
std::size_t element_size(VARTYPE type) {
    // The caller steps through the array's data by this size, after comparing it with the size the
    // array itself states.
    switch (type) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

} // namespace

Status Range::put_value(Call& call) {
    TRY(m_sheet.check());
    TRY(check_data_type(call));
    TRY(refuse_change_of_part_of_an_array(m_sheet, m_range));
    // Its destructor recalculates on every return from here on, a failed put included. It comes
    // after the checks, so a refused put recalculates nothing, and before `writer`, which is
    // therefore destroyed first.
    RecalculationAfterPut recalculate(m_sheet, m_range);
    ArgumentView value = call.value();
    model::Workbook& book = m_sheet.workbook();
    model::Worksheet& sheet = *m_sheet.sheet;
    CellWriter writer(book, sheet);

    if (!(value.type() & VT_ARRAY)) {
        // An empty value or empty string clears the contents of the range instead of being written
        // cell by cell.
        if (value.empty() ||
            (value.type() == VT_BSTR && oleauto::bstr_view(value.variant()->bstrVal).empty())) {
            auto cleared = sheet.clear_contents(m_range);
            if (!cleared)
                return model_failure("Cannot clear " +
                                         model::format_range(m_range, model::Anchoring::Relative),
                                     cleared.error());
            return {};
        }
        for (std::int32_t row = m_range.first.row; row <= m_range.last.row; ++row) {
            for (std::int32_t column = m_range.first.column; column <= m_range.last.column; ++column)
                TRY(writer.put(row, column, *value.variant()));
        }
        return {};
    }

    SAFEARRAY* array = value.variant()->parray;
    VARTYPE element_type = value.type() & VT_TYPEMASK;
    std::size_t size = element_size(element_type);
    // Element addresses below are computed from `size`, so an array whose own element size differs
    // is refused.
    if (!array || size == 0 || array->cbElements != size)
        return Failure::dispatch(DISP_E_TYPEMISMATCH, k_put_value_position);
    UINT dimensions = SafeArrayGetDim(array);
    if (dimensions != 1 && dimensions != 2)
        return Failure::exception("Value takes a one- or two-dimensional array; this one has " +
                                      std::to_string(dimensions) + " dimensions.",
                                  E_INVALIDARG);
    // Both bounds are inclusive: 1 to 3 gives 3, and 0 to -1 gives 0. The 64-bit arithmetic keeps
    // the widest LONG bounds from overflowing. A failed query counts as no elements.
    auto extent = [&](UINT dimension) -> std::int64_t {
        LONG lower = 0;
        LONG upper = -1;
        if (FAILED(SafeArrayGetLBound(array, dimension, &lower)) ||
            FAILED(SafeArrayGetUBound(array, dimension, &upper)))
            return 0;
        return std::int64_t(upper) - std::int64_t(lower) + 1;
    };
    // A one-dimensional array is one row; in two dimensions the first index is the row.
    std::int64_t array_rows = dimensions == 1 ? 1 : extent(1);
    std::int64_t array_columns = dimensions == 1 ? extent(1) : extent(2);
    ArrayAccess access(array);
    // Null data is accepted for an array without elements: every cell then falls beyond its edge
    // and the data is not read.
    if ((array_rows > 0 && array_columns > 0) && !access.data())
        return Failure::dispatch(E_UNEXPECTED);

    VARIANT not_available;
    not_available.vt = VT_ERROR;
    not_available.scode = error_scode(model::ErrorCode::NotAvailable);
    // Example: a 2 by 2 array put to a 3 by 3 range leaves #N/A in the third row and column; a 1
    // by 2 array repeats down all three rows, with #N/A only in the third column.
    for (std::int64_t i = 0; i < m_range.row_count(); ++i) {
        // An array one row high (or one column wide) repeats down (or across) the range, as the
        // server does; anything else beyond the array's edge becomes #N/A.
        std::int64_t source_row = array_rows == 1 ? 0 : i;
        for (std::int64_t j = 0; j < m_range.column_count(); ++j) {
            std::int64_t source_column = array_columns == 1 ? 0 : j;
            auto row = static_cast<std::int32_t>(m_range.first.row + i);
            auto column = static_cast<std::int32_t>(m_range.first.column + j);
            if (source_row >= array_rows || source_column >= array_columns) {
                TRY(writer.put(row, column, not_available));
                continue;
            }
            // The first index varies fastest in a SAFEARRAY: in a 2 by 3 array, row 1 and column 2
            // (from 0) is element 1 + 2 * 2 = 5. Lower bounds play no part, since the data starts
            // at the first element.
            const BYTE* element = access.data() + std::size_t(source_row + array_rows * source_column) * size;
            if (element_type == VT_VARIANT) {
                TRY(writer.put(row, column, *reinterpret_cast<const VARIANT*>(element)));
            } else {
                VARIANT scalar;
                VariantInit(&scalar);
                // A narrower element, such as the 2 bytes of a VT_I2, overwrites only part of the
                // field, so the rest is zeroed first.
                scalar.llVal = 0;
                std::memcpy(&scalar.llVal, element, size); // the string stays the array's
                // `scalar` only borrows the element and must not be passed to VariantClear, which
                // would free a string the array still owns.
                scalar.vt = element_type;
                TRY(writer.put(row, column, scalar));
            }
        }
    }
    return {};
}

} // namespace sheetserver::automation
