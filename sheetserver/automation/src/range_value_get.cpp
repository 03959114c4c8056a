// Range.Value get: one cell's value, or a two-dimensional array of the values indexed from 1
// (rows first).
#include "cell_variant.h"
#include "range.h"
#include "range_grid.h"
#include "range_value_common.h"

#include <model/memory_budget.h>
#include <oleauto/ref_ptr.h>
#include <oleauto/safearray.h>
#include <parallel/pieces.h>

#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sheetserver::automation {

namespace {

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
// The same for an answer written straight from the cells (a grid): its length on the wire.
constexpr std::size_t k_wire_bytes_per_text = 4;

// The memory the answer of a get of the range takes in the server: the array of variants, the
// texts as BSTRs and the wire message (a shared text once); for an answer written as a grid, the
// wire message alone. A bound from the whole sheet's store first (no pass over the cells); only
// when that passes the limit are the range's own texts counted, until they pass it too.
std::size_t answer_bytes(const model::Worksheet& sheet, const model::CellRange& range, std::size_t limit,
                         bool as_grid) {
    const std::size_t elements = std::size_t(range.row_count()) * std::size_t(range.column_count());
    const std::size_t fixed =
        elements * (as_grid ? k_wire_bytes_per_element : sizeof(VARIANT) + k_wire_bytes_per_element);
    // Each text's characters: on the wire, and as a BSTR unless the answer is a grid.
    const std::size_t copies = as_grid ? 1 : 2;
    const std::size_t per_text = as_grid ? k_wire_bytes_per_text : k_bytes_per_text;
    const std::size_t bound = fixed + copies * sheet.memory_used();
    if (bound <= limit)
        return bound;
    std::size_t texts = 0;
    std::unordered_set<const char16_t*> shared;
    const std::function<void(const model::CellView&)> visit = [&](const model::CellView& cell) {
        if (cell.kind == model::CellKind::Text && cell.column >= range.first.column &&
            cell.column <= range.last.column && (!cell.shared || shared.insert(cell.text.data()).second))
            texts += 2 * cell.text.size() + per_text;
    };
    for (std::int32_t row = range.first.row; row <= range.last.row && fixed + copies * texts <= limit; ++row)
        sheet.for_each_cell_in_row(row, visit);
    return fixed + copies * texts;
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
    // An answer over the wire is written straight from the cells (RangeGrid); one to a caller in
    // this process is the array itself.
    const bool as_grid = call.takes_grid();
    if (answer_bytes(sheet, m_range, *limit, as_grid) > *limit)
        return Failure::exception(
            "The values of " + model::format_range(m_range, model::Anchoring::Relative) +
                " would take more memory in the server than the " + model::describe_mebibytes(*limit) +
                " that one workbook may take (" + std::string(model::k_memory_limit_variable) +
                " sets the limit, in MiB); read it in smaller ranges.",
            E_OUTOFMEMORY);

    if (as_grid) {
        auto grid = oleauto::RefPtr<RangeGrid>::adopt(new RangeGrid(m_sheet, m_range));
        call.take_grid(*grid);
        return {};
    }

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

} // namespace sheetserver::automation
