// Worksheet: its cells, their values and their loading by readers.
#include "model/worksheet.h"

#include "cell_store.h"
#include "worksheet_checks.h"

#include <algorithm>
#include <cmath>

namespace sheetserver::model {

using namespace checks;

// --- Cells ---------------------------------------------------------------------------------------

uint32_t Worksheet::row_or_column_style(int32_t row, int32_t column) const {
    auto it = m_rows_info.find(row);
    if (it != m_rows_info.end() && it->second.style != 0)
        return it->second.style;
    return m_columns[size_t(column - 1)].style;
}

CellView Worksheet::cell(int32_t row, int32_t column) const {
    if (const Slot* slot = m_store->find(row, column))
        return m_store->view(row, *slot);
    CellView out;
    out.row = row;
    out.column = column;
    if (row >= 1 && row <= k_max_rows && column >= 1 && column <= k_max_columns)
        out.style = background_style(row, column);
    return out;
}

void Worksheet::drop_if_plain(int32_t row, int32_t column) {
    const Slot* slot = m_store->find(row, column);
    if (slot && slot->kind == SlotKind::Empty && slot->style == background_style(row, column))
        m_store->remove(row, column);
}

Status Worksheet::set_value(int32_t row, int32_t column, const CellValue& value) {
    switch (kind_of(value)) {
    case CellKind::Empty:
        return clear_contents(single_cell_range({row, column}));
    case CellKind::Number:
        return set_number(row, column, std::get<double>(value));
    case CellKind::Boolean:
        return set_boolean(row, column, std::get<bool>(value));
    case CellKind::Error:
        return set_error(row, column, std::get<ErrorCode>(value));
    case CellKind::Formula: {
        const Formula& formula = std::get<Formula>(value);
        return set_formula(row, column, formula.text, formula.result);
    }
    case CellKind::Text: {
        const Text& text = std::get<Text>(value);
        if (text.runs.empty() || text.characters.empty())
            return set_text(row, column, text.characters);
        TRY(check_cell(row, column));
        TRY(check_text(text.characters, "the text"));
        TRY(check_runs(text));
        TRY(charge_cell(text.characters.size() + text.runs.size() * 4));
        Slot& slot = m_store->obtain(row, column, background_style(row, column));
        m_store->put_rich(slot, text);
        m_modified = true;
        return {};
    }
    }
    return {};
}

Status Worksheet::set_number(int32_t row, int32_t column, double number) {
    TRY(check_cell(row, column));
    if (!std::isfinite(number))
        return Error{describe_cell(row, column) + " cannot hold a number that is not finite"};
    TRY(charge_cell(0));
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_number(slot, number);
    m_modified = true;
    return {};
}

Status Worksheet::set_text(int32_t row, int32_t column, std::u16string_view text) {
    TRY(check_cell(row, column));
    TRY(check_text(text, "the text"));
    TRY(charge_cell(text.size()));
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_text(slot, text);
    m_modified = true;
    m_store->compact_if_worthwhile();
    return {};
}

Status Worksheet::set_boolean(int32_t row, int32_t column, bool value) {
    TRY(check_cell(row, column));
    TRY(charge_cell(0));
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_boolean(slot, value);
    m_modified = true;
    return {};
}

Status Worksheet::set_error(int32_t row, int32_t column, ErrorCode code) {
    TRY(check_cell(row, column));
    if (!error_code_from_byte(uint8_t(code)))
        return Error{"error code " + std::to_string(int(code)) + " names no error value"};
    TRY(charge_cell(0));
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_error(slot, code);
    m_modified = true;
    return {};
}

Status Worksheet::set_formula(int32_t row, int32_t column, std::u16string_view text, FormulaResult result) {
    TRY(check_cell(row, column));
    TRY(check_formula(text, result));
    if (const auto* code = std::get_if<ErrorCode>(&result); code && !error_code_from_byte(uint8_t(*code)))
        return Error{"a formula's result names no error value"};
    TRY(charge_cell(text.size() + sizeof(Formula) / 2));
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_formula(slot, Formula{std::u16string(text), std::move(result)});
    m_modified = true;
    return {};
}

Status Worksheet::set_style(int32_t row, int32_t column, uint32_t style) {
    TRY(check_cell(row, column));
    TRY(check_style(style));
    m_modified = true;
    if (Slot* slot = m_store->find(row, column)) {
        slot->style = uint16_t(style);
        drop_if_plain(row, column);
        return {};
    }
    if (style != background_style(row, column))
        m_store->obtain(row, column, style);
    return {};
}

Status Worksheet::clear_contents(const CellRange& range) {
    TRY(check_range(range));
    m_modified = true;
    auto& rows = m_store->rows;
    int32_t last_row = std::min<int32_t>(range.last.row, int32_t(rows.size()));
    for (int32_t row = range.first.row; row <= last_row; ++row) {
        auto& cells = rows[size_t(row - 1)];
        size_t kept = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            Slot& slot = cells[i];
            bool inside = slot.column() >= range.first.column && slot.column() <= range.last.column;
            if (inside) {
                m_store->release_value(slot);
                if (slot.style == background_style(row, slot.column())) {
                    --m_store->cell_count;
                    continue;
                }
            }
            cells[kept++] = slot;
        }
        cells.resize(kept);
    }
    m_store->compact_if_worthwhile();
    return {};
}

Status Worksheet::clear(const CellRange& range) {
    TRY(check_range(range));
    m_modified = true;
    auto& rows = m_store->rows;
    int32_t last_row = std::min<int32_t>(range.last.row, int32_t(rows.size()));
    for (int32_t row = range.first.row; row <= last_row; ++row) {
        auto& cells = rows[size_t(row - 1)];
        auto first =
            std::lower_bound(cells.begin(), cells.end(), range.first.column,
                             [](const Slot& slot, int32_t column) { return slot.column() < column; });
        auto last = std::upper_bound(first, cells.end(), range.last.column,
                                     [](int32_t column, const Slot& slot) { return column < slot.column(); });
        for (auto it = first; it != last; ++it)
            m_store->release_value(*it);
        m_store->cell_count -= size_t(last - first);
        cells.erase(first, last);
    }
    m_store->compact_if_worthwhile();
    return {};
}

void Worksheet::for_each_cell(const std::function<void(const CellView&)>& visit) const {
    const auto& rows = m_store->rows;
    for (size_t r = 0; r < rows.size(); ++r)
        for (const Slot& slot : rows[r])
            visit(m_store->view(int32_t(r + 1), slot));
}

void Worksheet::for_each_cell_in_row(int32_t row, const std::function<void(const CellView&)>& visit) const {
    if (row < 1 || size_t(row) > m_store->rows.size())
        return;
    for (const Slot& slot : m_store->rows[size_t(row - 1)])
        visit(m_store->view(row, slot));
}

void Worksheet::cells_in_row(int32_t row, int32_t first_column, int32_t last_column,
                             std::vector<CellView>& out) const {
    out.clear();
    if (row < 1 || size_t(row) > m_store->rows.size())
        return;
    const std::vector<Slot>& cells = m_store->rows[size_t(row - 1)];
    auto slot = cells.begin();
    if (first_column > 1)
        slot = std::lower_bound(cells.begin(), cells.end(), first_column,
                                [](const Slot& cell, int32_t column) { return cell.column() < column; });
    for (; slot != cells.end() && slot->column() <= last_column; ++slot)
        m_store->view_into(row, *slot, out.emplace_back());
}

size_t Worksheet::stored_cell_count() const {
    return m_store->cell_count;
}

bool Worksheet::holds_formulas() const {
    return m_store->formulas.size() > m_store->free_formulas.size(); // the side table, less its free places
}

std::optional<CellRange> Worksheet::used_range() const {
    const auto& rows = m_store->rows;
    std::optional<CellRange> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].empty())
            continue;
        int32_t row = int32_t(r + 1);
        int32_t first_column = rows[r].front().column();
        int32_t last_column = rows[r].back().column();
        if (!out) {
            out = CellRange{{row, first_column}, {row, last_column}};
            continue;
        }
        out->last.row = row;
        out->first.column = std::min(out->first.column, first_column);
        out->last.column = std::max(out->last.column, last_column);
    }
    return out;
}

CellAddress Worksheet::used_last_cell() const {
    auto range = used_range();
    return range ? range->last : CellAddress{1, 1};
}

Status Worksheet::charge_cell(size_t characters) {
    if (m_meter.exceeded())
        return Error{"the workbook's memory limit of " + describe_mebibytes(m_meter.budget()->limit()) +
                     " is reached"};
    m_meter.add(MemoryBudget::k_cell_bytes + characters * sizeof(char16_t));
    return {};
}

void Worksheet::set_memory_budget(MemoryBudget* budget) {
    // A reader sets the budget when it starts and ends: the keys of its shared texts mean nothing
    // beyond the read, and their table would only take memory.
    m_store->shared_keys.clear();
    m_meter.flush();
    m_meter = BudgetMeter(budget);
}

void Worksheet::load_number(int32_t row, int32_t column, double number, uint32_t style) {
    if (m_meter.exceeded())
        return;
    m_meter.add(MemoryBudget::k_cell_bytes);
    m_modified = true;
    std::vector<Slot>& cells = m_store->row_cells(row);
    if (Store::appends(cells, column)) {
        Slot slot{uint8_t(column - 1), SlotKind::Number,
                  uint16_t(style ? style : background_style(row, column)), 0, 0};
        slot.set_number(number);
        Store::append(cells, slot, m_store->size_before(row));
        ++m_store->cell_count;
        return;
    }
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_number(slot, number);
    if (style != 0)
        slot.style = uint16_t(style);
}

void Worksheet::load_text(int32_t row, int32_t column, std::u16string_view text, uint32_t style) {
    if (m_meter.exceeded())
        return;
    m_meter.add(MemoryBudget::k_cell_bytes + text.size() * sizeof(char16_t));
    m_modified = true;
    std::vector<Slot>& cells = m_store->row_cells(row);
    if (Store::appends(cells, column)) {
        Store::append(cells,
                      Slot{uint8_t(column - 1), SlotKind::Text,
                           uint16_t(style ? style : background_style(row, column)), m_store->pool.add(text),
                           uint32_t(text.size())},
                      m_store->size_before(row));
        ++m_store->cell_count;
        return;
    }
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    m_store->put_text(slot, text);
    if (style != 0)
        slot.style = uint16_t(style);
    m_store->compact_if_worthwhile();
}

void Worksheet::load_shared_text(int32_t row, int32_t column, uint32_t key, std::u16string_view text,
                                 uint32_t style) {
    if (!Store::worth_sharing(text))
        return load_text(row, column, text, style);
    if (m_meter.exceeded())
        return;
    m_modified = true;
    Slot& slot = m_store->obtain(row, column, background_style(row, column));
    const bool copied = m_store->put_shared_text(slot, key, text);
    m_meter.add(MemoryBudget::k_cell_bytes + (copied ? text.size() * sizeof(char16_t) : 0));
    if (style != 0)
        slot.style = uint16_t(style);
}

void Worksheet::load_row(int32_t row, std::span<const LoadedCell> cells) {
    if (cells.empty() || m_meter.exceeded())
        return;
    m_modified = true;
    Store& store = *m_store;
    std::vector<Slot>& slots = store.row_cells(row);
    if (slots.capacity() - slots.size() < cells.size())
        slots.reserve(std::max(slots.size() + cells.size(), slots.size() + slots.size() / 2));
    int32_t last_column = slots.empty() ? 0 : slots.back().column();
    size_t appended = 0, characters = 0;
    for (const LoadedCell& cell : cells) {
        if (cell.column <= last_column) {
            // A column met before, or left of the row's last: found or made in place.
            load_one_cell(*this, row, cell);
            last_column = slots.back().column();
            continue;
        }
        last_column = cell.column;
        Slot slot{uint8_t(cell.column - 1), SlotKind::Number,
                  uint16_t(cell.style ? cell.style : background_style(row, cell.column)), 0, 0};
        if (cell.kind == LoadedCell::Kind::Number) {
            slot.set_number(cell.number);
        } else if (cell.kind == LoadedCell::Kind::SharedText && Store::worth_sharing(cell.text)) {
            slot.kind = SlotKind::Empty;
            if (store.put_shared_text(slot, cell.key, cell.text))
                characters += cell.text.size();
        } else {
            slot.kind = SlotKind::Text;
            slot.low = store.pool.add(cell.text);
            slot.high = uint32_t(cell.text.size());
            characters += cell.text.size();
        }
        slots.push_back(slot);
        ++appended;
    }
    store.cell_count += appended;
    m_meter.add(appended * MemoryBudget::k_cell_bytes + characters * sizeof(char16_t));
}

void Worksheet::reserve_row(int32_t row, int32_t cell_count) {
    if (row < 1 || row > k_max_rows || cell_count <= 0)
        return;
    auto& rows = m_store->rows;
    if (size_t(row) > rows.size())
        rows.resize(size_t(row));
    rows[size_t(row - 1)].reserve(size_t(std::min(cell_count, k_max_columns)));
}

} // namespace sheetserver::model
