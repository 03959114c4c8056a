// The target range, always a rectangle from A1, and the cell buffer that is exchanged with it.
#include "cell_buffer.h"

#include "buffer_disposal.h"
#include "cell_text.h"
#include "cellbridge.h"
#include "globals.h"
#include "narrow_text.h"

#include <oleauto/bstr.h>
#include <oleauto/hresult.h>
#include <oleauto/safearray.h>
#include <winapi/winapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using namespace cellbridge;

namespace {

constexpr std::int32_t k_row_margin = 1000;
constexpr std::int32_t k_column_margin = 10;
constexpr std::int64_t k_row_cap = 65534;
constexpr std::int64_t k_column_cap = 230;

void write_address_text(const std::string& text) {
    // Cut to 15 characters: the buffer is the contract's 16 bytes.
    std::size_t length = std::min(text.size(), sizeof g_AddressText - 1);
    std::memcpy(g_AddressText, text.data(), length);
    g_AddressText[length] = '\0';
}

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a row as the C library's atoi does (leading white space, a sign, digits), saturating
// instead of overflowing.
std::int32_t read_row(const char* text) {
    while (is_c_space(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    std::int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
            value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, INT32_MAX));
}

struct BufferShape {
    bool isArray = false;
    VARTYPE elementType = VT_EMPTY;
    LONG rowBase = 0;
    LONG columnBase = 0;
    ULONG rows = 0;
    ULONG columns = 0;
};

// The shape of g_Cells; an array that is not two-dimensional counts as no array.
BufferShape buffer_shape() {
    BufferShape shape;
    if (!(g_Cells.vt & VT_ARRAY) || !g_Cells.parray || SafeArrayGetDim(g_Cells.parray) != 2)
        return shape;
    SAFEARRAY* array = g_Cells.parray;
    LONG rowTop = 0, columnTop = 0;
    if (FAILED(SafeArrayGetVartype(array, &shape.elementType)) ||
        FAILED(SafeArrayGetLBound(array, 1, &shape.rowBase)) ||
        FAILED(SafeArrayGetUBound(array, 1, &rowTop)) ||
        FAILED(SafeArrayGetLBound(array, 2, &shape.columnBase)) ||
        FAILED(SafeArrayGetUBound(array, 2, &columnTop)))
        return shape;
    shape.isArray = true;
    shape.rows = static_cast<ULONG>(static_cast<std::int64_t>(rowTop) - shape.rowBase + 1);
    shape.columns = static_cast<ULONG>(static_cast<std::int64_t>(columnTop) - shape.columnBase + 1);
    return shape;
}

// The buffer index of cell (row, column) counted from 1, or false when it lies outside.
bool cell_index(const BufferShape& shape, std::int32_t row, std::int32_t column, LONG index[2]) {
    if (row < 1 || column < 1 || static_cast<ULONG>(row) > shape.rows ||
        static_cast<ULONG>(column) > shape.columns)
        return false;
    index[0] = static_cast<LONG>(shape.rowBase + (row - 1));
    index[1] = static_cast<LONG>(shape.columnBase + (column - 1));
    return true;
}

// Where the element (row, column), counted from 1, lies when g_Cells is a two-dimensional array of
// `element` (VT_VARIANT: what OpenBook keeps; VT_BSTR: what NewBook makes) and the cell lies
// inside it; null otherwise. Read from the array's descriptor: GetCell and PutCell run once per
// cell, and the general lookup costs several calls each.
void* cell_slot(std::int32_t row, std::int32_t column, VARTYPE element) {
    if (g_Cells.vt != (VT_ARRAY | element) || !g_Cells.parray)
        return nullptr;
    SAFEARRAY* array = g_Cells.parray;
    const std::size_t size = element == VT_VARIANT ? sizeof(VARIANT) : sizeof(BSTR);
    // The runtime marks an array of variants or of strings in its features, as it frees them by
    // these flags: read here instead of a call for the element type.
    const USHORT kind = element == VT_VARIANT ? FADF_VARIANT : FADF_BSTR;
    if (array->cDims != 2 || array->cbElements != size || !array->pvData || !(array->fFeatures & kind))
        return nullptr;
    // rgsabound keeps the last dimension first: [0] is the columns, [1] the rows.
    const SAFEARRAYBOUND& rows = array->rgsabound[1];
    const SAFEARRAYBOUND& columns = array->rgsabound[0];
    if (row < 1 || column < 1 || static_cast<ULONG>(row) > rows.cElements ||
        static_cast<ULONG>(column) > columns.cElements)
        return nullptr;
    // The first dimension varies fastest: element (r, c) lies at r + c * rows.
    return static_cast<char*>(array->pvData) +
           (static_cast<std::size_t>(row - 1) + static_cast<std::size_t>(column - 1) * rows.cElements) * size;
}

const VARIANT* variant_cell(std::int32_t row, std::int32_t column) {
    return static_cast<const VARIANT*>(cell_slot(row, column, VT_VARIANT));
}

// How far down its column GetCell fetches ahead: the cell itself, and the text of a nearer one
// (whose cell was fetched before).
constexpr std::int32_t k_cells_fetched_ahead = 16;
constexpr std::int32_t k_texts_fetched_ahead = 8;

// A client reads a sheet cell after cell, by rows or by columns; either way it walks each column
// of the buffer, whose first dimension varies fastest, in order. In a large buffer (hundreds of
// thousands of cells, decoded on other cores) each read would otherwise wait for memory twice,
// for the cell and for its text: the cells further down this column are asked for ahead.
void fetch_ahead(const VARIANT* cell, std::int32_t row) {
    const ULONG rows = g_Cells.parray->rgsabound[1].cElements;
    if (static_cast<ULONG>(row) + k_cells_fetched_ahead <= rows)
        __builtin_prefetch(cell + k_cells_fetched_ahead);
    if (static_cast<ULONG>(row) + k_texts_fetched_ahead <= rows) {
        const VARIANT& nearer = cell[k_texts_fetched_ahead];
        if (nearer.vt == VT_BSTR && nearer.bstrVal)
            __builtin_prefetch(reinterpret_cast<const char*>(nearer.bstrVal) - sizeof(std::uint32_t));
    }
}

// Hands `text` to the cell (row, column) of an array buffer, replacing what the cell held; false
// when the buffer is of another kind or the cell lies outside, and `text` is still the caller's.
bool store_in_place(std::int32_t row, std::int32_t column, BSTR text) {
    if (void* slot = cell_slot(row, column, VT_BSTR)) {
        BSTR& cell = *static_cast<BSTR*>(slot);
        SysFreeString(cell);
        cell = text;
        return true;
    }
    if (void* slot = cell_slot(row, column, VT_VARIANT)) {
        VARIANT& cell = *static_cast<VARIANT*>(slot);
        if (cell.vt != VT_EMPTY && FAILED(VariantClear(&cell)))
            return false;
        cell.vt = VT_BSTR;
        cell.bstrVal = text;
        return true;
    }
    return false;
}

// A buffer without array counts as the one value of a one-cell range when the bounds say 1 by 1.
bool is_single_value_buffer() {
    return !buffer_shape().isArray && g_Bounds.rows == 1 && g_Bounds.columns == 1;
}

// Grows the buffer to at least rows x columns, keeping every element and the element type and first
// indices. A single value becomes element (1, 1) of an array of variants indexed from 1.
HRESULT grow_buffer(std::uint32_t rows, std::uint32_t columns, bool singleValue) {
    BufferShape shape = buffer_shape();
    if (!shape.isArray) {
        if (!singleValue)
            return S_OK; // nothing to grow; the store reports it
        shape.elementType = VT_VARIANT;
        shape.rowBase = 1;
        shape.columnBase = 1;
        shape.rows = 1;
        shape.columns = 1;
    }
    ULONG newRows = std::max<ULONG>(shape.rows, rows);
    ULONG newColumns = std::max<ULONG>(shape.columns, columns);
    if (shape.isArray && newRows == shape.rows && newColumns == shape.columns)
        return S_OK;
    SAFEARRAYBOUND bounds[2] = {{newRows, shape.rowBase}, {newColumns, shape.columnBase}};
    SAFEARRAY* grown = SafeArrayCreate(shape.elementType, 2, bounds);
    if (!grown)
        return E_OUTOFMEMORY;
    if (!shape.isArray) {
        LONG index[2] = {1, 1};
        HRESULT status = SafeArrayPutElement(grown, index, &g_Cells);
        if (FAILED(status)) {
            SafeArrayDestroy(grown);
            return status;
        }
    } else {
        // Moves each element's bytes: the new array takes over the strings, the old one is freed
        // without its elements.
        void* from = nullptr;
        void* to = nullptr;
        HRESULT status = SafeArrayAccessData(g_Cells.parray, &from);
        if (FAILED(status)) {
            SafeArrayDestroy(grown);
            return status;
        }
        SafeArrayAccessData(grown, &to);
        std::size_t size = SafeArrayGetElemsize(grown);
        // The first dimension varies fastest: element (r, c) lies at r + c * rows.
        for (ULONG column = 0; column < shape.columns; ++column)
            std::memcpy(static_cast<char*>(to) + static_cast<std::size_t>(column) * newRows * size,
                        static_cast<char*>(from) + static_cast<std::size_t>(column) * shape.rows * size,
                        static_cast<std::size_t>(shape.rows) * size);
        std::memset(from, 0, static_cast<std::size_t>(shape.rows) * shape.columns * size);
        SafeArrayUnaccessData(grown);
        SafeArrayUnaccessData(g_Cells.parray);
    }
    VariantClear(&g_Cells);
    g_Cells.vt = VT_ARRAY | shape.elementType;
    g_Cells.parray = grown;
    return S_OK;
}

// Re-targets for PutCell and grows the buffer to the new range's size, which g_Bounds records.
// The buffer never shrinks. Returns the status of the growth.
HRESULT widen(std::int32_t rows, std::int32_t columns) {
    SetMinMaxInt(rows, columns);
    bool singleValue = is_single_value_buffer(); // judged by the bounds before they change
    g_Bounds = {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns)};
    if (rows <= 0 || columns <= 0)
        return S_OK;
    return grow_buffer(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns), singleValue);
}

// Stores a wide string at (row, column); the buffer keeps its own copy.
HRESULT store_text(std::int32_t row, std::int32_t column, BSTR text) {
    BufferShape shape = buffer_shape();
    if (!shape.isArray) {
        if (!is_single_value_buffer())
            return E_INVALIDARG; // no buffer to store into
        if (row != 1 || column != 1)
            return DISP_E_BADINDEX;
        BSTR copy = SysAllocStringLen(text, SysStringLen(text));
        if (!copy && text)
            return E_OUTOFMEMORY;
        VariantClear(&g_Cells);
        g_Cells.vt = VT_BSTR;
        g_Cells.bstrVal = copy;
        return S_OK;
    }
    LONG index[2];
    if (!cell_index(shape, row, column, index))
        return DISP_E_BADINDEX;
    if (shape.elementType == VT_BSTR)
        return SafeArrayPutElement(g_Cells.parray, index, text);
    if (shape.elementType == VT_VARIANT) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = text; // borrowed: the array stores a copy
        return SafeArrayPutElement(g_Cells.parray, index, &value);
    }
    return DISP_E_TYPEMISMATCH;
}

void report_store_failure(HRESULT status) {
    char message[1024] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(status), 0, message, sizeof message, nullptr);
    if (length == 0 || length >= sizeof message)
        std::snprintf(message, sizeof message, "The cell could not be stored (error 0x%08X).",
                      static_cast<unsigned>(status));
    show_library_message(message);
}

[[noreturn, gnu::noinline]] void report_unreadable_cell(HRESULT status) {
    throw AutomationError(status, "Cellbridge: the cell cannot be read: " + describe_status(status));
}

[[noreturn]] void report_outside_buffer(std::int32_t row, std::int32_t column) {
    throw AutomationError(DISP_E_BADINDEX, "Cellbridge: cell (" + std::to_string(row) + ", " +
                                               std::to_string(column) + ") lies outside the cell buffer");
}

// GetCell of any buffer: a copy of the element through the array's general calls. Kept apart from
// GetCell's path for the values a worksheet holds, which then needs no frame for this one.
[[gnu::noinline]] intptr_t read_cell_by_copy(std::int32_t row, std::int32_t column) {
    VARIANT copy;
    std::memset(&copy, 0, sizeof copy);
    BufferShape shape = buffer_shape();
    if (!shape.isArray) {
        if (!(is_single_value_buffer() && row == 1 && column == 1))
            report_outside_buffer(row, column);
        HRESULT status = VariantCopy(&copy, &g_Cells);
        if (FAILED(status))
            report_unreadable_cell(status);
    } else {
        LONG index[2];
        if (!cell_index(shape, row, column, index))
            report_outside_buffer(row, column);
        HRESULT status;
        if (shape.elementType == VT_VARIANT) {
            status = SafeArrayGetElement(g_Cells.parray, index, &copy);
        } else if (SafeArrayGetElemsize(g_Cells.parray) <= sizeof copy.llVal) {
            status = SafeArrayGetElement(g_Cells.parray, index, &copy.llVal);
            if (SUCCEEDED(status))
                copy.vt = shape.elementType;
        } else {
            status = DISP_E_BADVARTYPE;
        }
        if (FAILED(status))
            report_unreadable_cell(status);
    }
    switch (copy.vt) {
    case VT_BSTR:
        return reinterpret_cast<intptr_t>(copy.bstrVal); // the caller owns this copy
    case VT_EMPTY:
    case VT_NULL:
        return 0;
    default:
        if ((copy.vt & (VT_ARRAY | VT_BYREF)) || copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) {
            VariantClear(&copy); // a reference or array handed out would dangle
            return 0;
        }
        return static_cast<intptr_t>(copy.lVal);
    }
}

} // namespace

namespace cellbridge {

const char* MakeCellAddress(std::int32_t row, std::int32_t column) {
    std::string text;
    if (column >= 1 && column <= 702) {
        std::int32_t quotient = (column - 1) / 26;
        std::int32_t remainder = (column - 1) % 26;
        if (quotient > 0)
            text += static_cast<char>('A' + quotient - 1);
        text += static_cast<char>('A' + remainder);
    }
    text += std::to_string(row);
    write_address_text(text);
    return g_AddressText;
}

void create_cell_buffer(std::uint32_t rows, std::uint32_t columns) {
    VariantClear(&g_Cells);
    VariantInit(&g_Cells);
    SAFEARRAYBOUND bounds[2] = {{rows, 0}, {columns, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 2, bounds);
    if (!array)
        throw std::bad_alloc();
    g_Cells.vt = VT_ARRAY | VT_BSTR;
    g_Cells.parray = array;
}

void load_cell_buffer(OwnedVariant values) {
    free_replaced_buffer(g_Cells, values.get());
    g_Cells = values.release();
}

} // namespace cellbridge

extern "C" {

CELLBRIDGE_API void SetMinMax(const char* range) {
    if (!g_Started)
        return;
    g_TopLeft = "A1";
    const char* text = range ? range : "";
    const char* colon = std::strchr(text, ':');
    g_BottomRight = colon ? colon + 1 : text;

    // Letters: the run of characters above '9' read as signed bytes, so 0x80..0xFF ends it.
    const char* cell = g_BottomRight.c_str();
    std::size_t letters = 0;
    while (static_cast<signed char>(cell[letters]) > '9')
        ++letters;
    std::int32_t row = read_row(cell + letters);
    // An empty run reads as the terminator's code, 0; a longer run counts its first letter alone.
    std::int32_t column = letters == 0 ? -64 : letters == 2 ? cell[0] * 26 + cell[1] - 1728 : cell[0] - 64;

    g_Bounds = {static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)};
    SetMinMaxInt(row, column);
}

CELLBRIDGE_API void SetMinMaxInt(int32_t rows, int32_t columns) {
    if (!g_Started)
        return;
    g_TopLeft = "A1";
    g_BottomRight = MakeCellAddress(rows, columns);
    OwnedVariant first = text_variant(g_TopLeft.c_str());
    OwnedVariant last = text_variant(g_BottomRight.c_str());
    DispatchRef range = g_Sheet.get_object(Operation::WorksheetRange,
                                           {Argument::variant(first.get()), Argument::variant(last.get())});
    g_Range = range;
}

CELLBRIDGE_API const char* GetMinMax(void) {
    if (!g_Started)
        return nullptr;
    write_address_text(g_TopLeft + ":" + g_BottomRight);
    return g_AddressText;
}

CELLBRIDGE_API void PutCell(int32_t row, int32_t column, const char* text) {
    if (!g_Started)
        return;
    // Unsigned on purpose: a negative row or column counts as beyond the bounds.
    HRESULT growth = S_OK;
    if (static_cast<std::uint32_t>(row) > g_Bounds.rows) {
        std::int64_t rows = std::min<std::int64_t>(static_cast<std::int64_t>(row) + k_row_margin, k_row_cap);
        growth = widen(static_cast<std::int32_t>(rows), static_cast<std::int32_t>(g_Bounds.columns));
    }
    if (SUCCEEDED(growth) && static_cast<std::uint32_t>(column) > g_Bounds.columns) {
        std::int64_t columns =
            std::min<std::int64_t>(static_cast<std::int64_t>(column) + k_column_margin, k_column_cap);
        growth = widen(static_cast<std::int32_t>(g_Bounds.rows), static_cast<std::int32_t>(columns));
    }
    if (FAILED(growth)) {
        report_store_failure(growth);
        return;
    }
    BSTR wide = cleaned_cell_text(text);
    if (store_in_place(row, column, wide))
        return;
    HRESULT status = store_text(row, column, wide);
    SysFreeString(wide);
    if (FAILED(status))
        report_store_failure(status);
}

CELLBRIDGE_API intptr_t GetCell(int32_t row, int32_t column) {
    if (!g_Started)
        return 0;
    // The values a worksheet holds, read in place; every other case takes the general path,
    // which gives the same results.
    if (const VARIANT* cell = variant_cell(row, column)) {
        fetch_ahead(cell, row);
        switch (cell->vt) {
        case VT_EMPTY:
        case VT_NULL:
            return 0;
        case VT_BSTR: {
            if (!cell->bstrVal)
                return 0;
            if (BSTR copy = oleauto::bstr_copy(cell->bstrVal))
                return reinterpret_cast<intptr_t>(copy); // the caller owns this copy
            report_unreadable_cell(E_OUTOFMEMORY);
        }
        case VT_R8:
        case VT_DATE:
        case VT_I4:
        case VT_ERROR:
        case VT_BOOL:
            return static_cast<intptr_t>(cell->lVal);
        default:
            break;
        }
    }
    return read_cell_by_copy(row, column);
}

CELLBRIDGE_API int32_t Commit(void) {
    if (!g_Started)
        return 0;
    try {
        g_Range.put(Operation::RangeValuePut, Argument::variant(g_Cells));
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

} // extern "C"
