// Range.Value: one cell's value, or a two-dimensional array of the values indexed from 1 (rows
// first); a put of one value fills the range, a put of an array fills it from the top left.
#include "cell_variant.h"
#include "range.h"
#include "recalculation.h"

#include <model/memory_budget.h>
#include <oleauto/safearray.h>
#include <parallel/pieces.h>

#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sheetserver::automation {

namespace {

constexpr std::int32_t k_range_value_default = 10;

Status check_data_type(const Call& call) {
    ArgumentView type = call.argument(0);
    if (type.missing() || type.empty())
        return {};
    std::int32_t code = TRY(to_int(type, 0));
    if (code != k_range_value_default)
        return Failure::exception("Value supports the default data type (10) only; " + std::to_string(code) +
                                      " is not supported.",
                                  E_NOTIMPL);
    return {};
}

// Holds an array's data for reading and lets it go on every path out.
class ArrayAccess {
  public:
    explicit ArrayAccess(SAFEARRAY* array) : m_array(array) {
        if (FAILED(SafeArrayAccessData(array, &m_data)))
            m_data = nullptr;
    }
    ~ArrayAccess() {
        if (m_data)
            SafeArrayUnaccessData(m_array);
    }
    ArrayAccess(const ArrayAccess&) = delete;
    ArrayAccess& operator=(const ArrayAccess&) = delete;
    const BYTE* data() const { return static_cast<const BYTE*>(m_data); }

  private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
};

// The size an element of this type takes in an array; 0 for a type a cell cannot take.
std::size_t element_size(VARTYPE type) {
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

// Rows of a range per piece of work below which one thread fills the whole array: starting
// threads costs more than converting a few thousand cells.
constexpr std::size_t k_rows_per_piece = 4096;

// Fills `elements` (the range's array, rows first, starting out empty) with the values of the
// stored cells. A large range is cut into bands of rows converted side by side: each band writes
// its own elements and has its own view of the date styles, and the model is only read.
// The cells of one shared text all get its one string (see SharedTextStrings).
Status fill_values(const model::Workbook& book, const model::Worksheet& sheet, const model::CellRange& range,
                   SharedTextStrings& shared, VARIANT* elements) {
    auto rows = std::size_t(range.row_count());
    std::size_t pieces = parallel::piece_count(rows, k_rows_per_piece);
    std::vector<Status> results(pieces);
    parallel::for_each_piece(rows, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
        DateStyles dates(book);
        SharedTextUses uses(shared);
        Status& filled = results[piece];
        std::int32_t row = range.first.row + std::int32_t(begin);
        // One visitor for all rows of the band: 65,000 rows would otherwise make as many.
        const std::function<void(const model::CellView&)> visit = [&](const model::CellView& cell) {
            if (!filled.has_value() || cell.column < range.first.column || cell.column > range.last.column)
                return;
            std::size_t index =
                std::size_t(row - range.first.row) + rows * std::size_t(cell.column - range.first.column);
            Status converted = cell.kind == model::CellKind::Text && cell.shared
                                   ? uses.put(cell.text, elements[index])
                                   : cell_to_variant(dates, cell, elements[index]);
            if (!converted.has_value())
                filled = std::move(converted);
        };
        for (; row < range.first.row + std::int32_t(end) && filled.has_value(); ++row)
            sheet.for_each_cell_in_row(row, visit);
    });
    for (Status& result : results)
        if (!result.has_value())
            return std::move(result);
    return {};
}

// Wire bytes of an element besides a text's characters: its type, and a number or a text's length.
constexpr std::size_t k_wire_bytes_per_element = 2 + 8;
// What a text costs beyond its characters: the BSTR's length prefix, terminator and allocation,
// and its length on the wire.
constexpr std::size_t k_bytes_per_text = 4 + 2 + 16 + 4;

// The memory the answer of a get of the range takes in the server: the array of variants, the
// texts as BSTRs and the wire message (a shared text once). A bound from the whole sheet's store
// first (no pass over the cells); only when that passes the limit are the range's own texts
// counted, until they pass it too.
std::size_t answer_bytes(const model::Worksheet& sheet, const model::CellRange& range, std::size_t limit) {
    const std::size_t elements = std::size_t(range.row_count()) * std::size_t(range.column_count());
    const std::size_t fixed = elements * (sizeof(VARIANT) + k_wire_bytes_per_element);
    const std::size_t bound = fixed + 2 * sheet.memory_used();
    if (bound <= limit)
        return bound;
    std::size_t texts = 0;
    std::unordered_set<const char16_t*> shared;
    const std::function<void(const model::CellView&)> visit = [&](const model::CellView& cell) {
        if (cell.kind == model::CellKind::Text && cell.column >= range.first.column &&
            cell.column <= range.last.column && (!cell.shared || shared.insert(cell.text.data()).second))
            texts += 2 * cell.text.size() + k_bytes_per_text;
    };
    for (std::int32_t row = range.first.row; row <= range.last.row && fixed + 2 * texts <= limit; ++row)
        sheet.for_each_cell_in_row(row, visit);
    return fixed + 2 * texts;
}

} // namespace

Status Range::get_value(Call& call) {
    TRY(m_sheet.check());
    TRY(check_data_type(call));
    const model::Workbook& book = m_sheet.workbook();
    const model::Worksheet& sheet = *m_sheet.sheet;
    if (m_range.is_single_cell()) {
        VARIANT value;
        TRY(cell_to_variant(book, sheet, sheet.cell(m_range.first.row, m_range.first.column), value));
        call.take_result(value);
        return {};
    }
    // A whole sheet is 16,777,216 elements, 256 MiB of variants: heavy, but what a file whose
    // last formatted cell is IV65536 asks for when its used area is read.
    if (!call.wants_result())
        return {};

    // Checked before anything is built: a small file can hold a sheet whose values, as variants,
    // texts and wire bytes, would take far more than the workbook does.
    const auto limit = model::workbook_memory_limit_from_environment();
    if (!limit)
        return Failure::exception("Range.Value cannot be read: " + limit.error().message + ".", E_INVALIDARG);
    if (answer_bytes(sheet, m_range, *limit) > *limit)
        return Failure::exception(
            "The values of " + model::format_range(m_range, model::Anchoring::Relative) +
                " would take more memory in the server than the " + model::describe_mebibytes(*limit) +
                " that one workbook may take (" + std::string(model::k_memory_limit_variable) +
                " sets the limit, in MiB); read it in smaller ranges.",
            E_OUTOFMEMORY);

    auto rows = static_cast<ULONG>(m_range.row_count());
    auto columns = static_cast<ULONG>(m_range.column_count());
    SAFEARRAYBOUND bounds[2] = {{rows, 1}, {columns, 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array)
        return Failure::dispatch(E_OUTOFMEMORY);
    Status filled;
    SharedTextStrings shared;
    {
        void* raw = nullptr;
        if (FAILED(SafeArrayAccessData(array, &raw))) {
            SafeArrayDestroy(array);
            return Failure::dispatch(E_UNEXPECTED);
        }
        filled = fill_values(book, sheet, m_range, shared, static_cast<VARIANT*>(raw));
        SafeArrayUnaccessData(array);
    }
    if (!filled.has_value()) {
        SafeArrayDestroy(array);
        return filled;
    }
    VARIANT result;
    result.vt = VT_ARRAY | VT_VARIANT;
    result.parray = array;
    call.take_result(result);
    return {};
}

Status Range::put_value(Call& call) {
    TRY(m_sheet.check());
    TRY(check_data_type(call));
    TRY(refuse_change_of_part_of_an_array(m_sheet, m_range));
    RecalculationAfterPut recalculate(m_sheet, m_range);
    ArgumentView value = call.value();
    model::Workbook& book = m_sheet.workbook();
    model::Worksheet& sheet = *m_sheet.sheet;
    CellWriter writer(book, sheet);

    if (!(value.type() & VT_ARRAY)) {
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
    if (!array || size == 0 || array->cbElements != size)
        return Failure::dispatch(DISP_E_TYPEMISMATCH, k_put_value_position);
    UINT dimensions = SafeArrayGetDim(array);
    if (dimensions != 1 && dimensions != 2)
        return Failure::exception("Value takes a one- or two-dimensional array; this one has " +
                                      std::to_string(dimensions) + " dimensions.",
                                  E_INVALIDARG);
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
    if ((array_rows > 0 && array_columns > 0) && !access.data())
        return Failure::dispatch(E_UNEXPECTED);

    VARIANT not_available;
    not_available.vt = VT_ERROR;
    not_available.scode = error_scode(model::ErrorCode::NotAvailable);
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
            const BYTE* element = access.data() + std::size_t(source_row + array_rows * source_column) * size;
            if (element_type == VT_VARIANT) {
                TRY(writer.put(row, column, *reinterpret_cast<const VARIANT*>(element)));
            } else {
                VARIANT scalar;
                VariantInit(&scalar);
                scalar.llVal = 0;
                std::memcpy(&scalar.llVal, element, size); // the string stays the array's
                scalar.vt = element_type;
                TRY(writer.put(row, column, scalar));
            }
        }
    }
    return {};
}

} // namespace sheetserver::automation
