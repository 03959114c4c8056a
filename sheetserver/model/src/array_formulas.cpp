// The marks of array formulas: which ranges of a sheet one formula covers as an array.
#include "model/worksheet.h"

#include "worksheet_checks.h"

#include <algorithm>

namespace sheetserver::model {

namespace {

bool before(const CellRange& a, const CellRange& b) {
    return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.column < b.first.column;
}

bool covers(const CellRange& outer, const CellRange& inner) {
    return outer.contains(inner.first) && outer.contains(inner.last);
}

} // namespace

std::optional<CellRange> Worksheet::array_formula_at(CellAddress cell) const {
    // Marks are sorted by first row: only those starting at most the tallest height above the
    // cell can cover it.
    auto end = std::upper_bound(m_array_formulas.begin(), m_array_formulas.end(), cell.row,
                                [](int32_t row, const CellRange& range) { return row < range.first.row; });
    for (auto at = end; at != m_array_formulas.begin();) {
        --at;
        if (at->first.row <= cell.row - m_tallest_array_rows)
            break;
        if (at->contains(cell))
            return *at;
    }
    return std::nullopt;
}

Status Worksheet::mark_array_formula(const CellRange& range) {
    TRY(checks::check_range(range));
    // Only marks starting between the tallest height above the range and its last row can meet it.
    auto from = std::lower_bound(m_array_formulas.begin(), m_array_formulas.end(),
                                 range.first.row - m_tallest_array_rows + 1,
                                 [](const CellRange& marked, int32_t row) { return marked.first.row < row; });
    for (auto at = from; at != m_array_formulas.end() && at->first.row <= range.last.row; ++at)
        if (const CellRange& marked = *at; marked.intersects(range))
            return Error{"the array formula of " + format_range(range, Anchoring::Relative) +
                         " would overlap the one of " + format_range(marked, Anchoring::Relative)};
    auto at = std::upper_bound(m_array_formulas.begin(), m_array_formulas.end(), range, before);
    m_array_formulas.insert(at, range);
    m_tallest_array_rows = std::max(m_tallest_array_rows, range.row_count());
    m_modified = true;
    return {};
}

void Worksheet::unmark_array_formulas(const CellRange& range) {
    auto removed = std::remove_if(m_array_formulas.begin(), m_array_formulas.end(),
                                  [&](const CellRange& marked) { return marked.intersects(range); });
    if (removed == m_array_formulas.end())
        return;
    m_array_formulas.erase(removed, m_array_formulas.end());
    m_tallest_array_rows = 0;
    for (const CellRange& marked : m_array_formulas)
        m_tallest_array_rows = std::max(m_tallest_array_rows, marked.row_count());
    m_modified = true;
}

Status Worksheet::set_array_formula(const CellRange& range, std::u16string_view text) {
    TRY(checks::check_range(range));
    TRY(checks::check_formula(text, FormulaResult{}));
    for (const CellRange& marked : m_array_formulas)
        if (marked.intersects(range) && !covers(range, marked))
            return Error{"cannot change part of the array formula of " +
                         format_range(marked, Anchoring::Relative)};
    unmark_array_formulas(range);
    for (int32_t row = range.first.row; row <= range.last.row; ++row)
        for (int32_t column = range.first.column; column <= range.last.column; ++column) {
            const CellView cell = this->cell(row, column);
            FormulaResult result = cell.formula ? cell.formula->result : FormulaResult{};
            TRY(set_formula(row, column, text, std::move(result)));
        }
    return mark_array_formula(range);
}

} // namespace sheetserver::model
