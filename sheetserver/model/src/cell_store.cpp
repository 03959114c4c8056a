#include "cell_store.h"

#include <algorithm>

namespace sheetserver::model {

uint32_t TextPool::add(std::u16string_view text) {
    if (text.empty())
        return 0;
    if (k_chunk_size - m_used_in_last < text.size()) {
        if (!m_chunks.empty())
            m_garbage += k_chunk_size - m_used_in_last; // the unused tail of the full chunk
        m_chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(k_chunk_size));
        m_used_in_last = 0;
    }
    uint32_t position = uint32_t((m_chunks.size() - 1) << k_chunk_bits) + m_used_in_last;
    std::copy(text.begin(), text.end(), m_chunks.back().get() + m_used_in_last);
    m_used_in_last += uint32_t(text.size());
    return position;
}

std::u16string_view TextPool::get(uint32_t position, uint32_t length) const {
    if (length == 0)
        return {};
    return {m_chunks[position >> k_chunk_bits].get() + (position & (k_chunk_size - 1)), length};
}

namespace {

auto column_less = [](const Slot& slot, int32_t column) { return slot.column() < column; };

} // namespace

Slot* Worksheet::Store::find(int32_t row, int32_t column) {
    return const_cast<Slot*>(static_cast<const Store*>(this)->find(row, column));
}

const Slot* Worksheet::Store::find(int32_t row, int32_t column) const {
    if (row < 1 || size_t(row) > rows.size())
        return nullptr;
    const auto& cells = rows[size_t(row - 1)];
    auto it = std::lower_bound(cells.begin(), cells.end(), column, column_less);
    return it != cells.end() && it->column() == column ? &*it : nullptr;
}

Slot& Worksheet::Store::obtain(int32_t row, int32_t column, uint32_t style_if_new) {
    if (size_t(row) > rows.size())
        rows.resize(size_t(row));
    auto& cells = rows[size_t(row - 1)];
    Slot slot{};
    slot.column_index = uint8_t(column - 1);
    slot.kind = SlotKind::Empty;
    slot.style = uint16_t(style_if_new);
    if (cells.empty() || cells.back().column() < column) {
        // Appending is the common case: rows are mostly written left to right.
        if (cells.size() == cells.capacity())
            cells.reserve(std::max<size_t>(8, cells.size() + cells.size() / 2));
        ++cell_count;
        return cells.emplace_back(slot);
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), column, column_less);
    if (it != cells.end() && it->column() == column)
        return *it;
    if (cells.size() == cells.capacity()) {
        // Grow by half rather than doubling: rows are many and short.
        size_t index = size_t(it - cells.begin());
        cells.reserve(std::max<size_t>(8, cells.size() + cells.size() / 2));
        it = cells.begin() + ptrdiff_t(index);
    }
    ++cell_count;
    return *cells.insert(it, slot);
}

void Worksheet::Store::remove(int32_t row, int32_t column) {
    if (row < 1 || size_t(row) > rows.size())
        return;
    auto& cells = rows[size_t(row - 1)];
    auto it = std::lower_bound(cells.begin(), cells.end(), column, column_less);
    if (it == cells.end() || it->column() != column)
        return;
    release_value(*it);
    cells.erase(it);
    --cell_count;
    if (cells.empty())
        std::vector<Slot>().swap(cells);
}

void Worksheet::Store::release_value(Slot& slot) {
    switch (slot.kind) {
    case SlotKind::Text:
        pool.release(slot.high);
        break;
    case SlotKind::RichText:
        rich[slot.low] = Text{};
        free_rich.push_back(slot.low);
        break;
    case SlotKind::Formula:
        formulas[slot.low] = Formula{};
        free_formulas.push_back(slot.low);
        break;
    default:
        break;
    }
    slot.kind = SlotKind::Empty;
    slot.low = 0;
    slot.high = 0;
}

void Worksheet::Store::put_number(Slot& slot, double number) {
    release_value(slot);
    slot.kind = SlotKind::Number;
    slot.set_number(number);
}

void Worksheet::Store::put_boolean(Slot& slot, bool value) {
    release_value(slot);
    slot.kind = SlotKind::Boolean;
    slot.low = value ? 1 : 0;
}

void Worksheet::Store::put_error(Slot& slot, ErrorCode code) {
    release_value(slot);
    slot.kind = SlotKind::Error;
    slot.low = uint8_t(code);
}

void Worksheet::Store::put_text(Slot& slot, std::u16string_view text) {
    release_value(slot);
    slot.kind = SlotKind::Text;
    slot.low = pool.add(text);
    slot.high = uint32_t(text.size());
}

void Worksheet::Store::put_rich(Slot& slot, Text text) {
    release_value(slot);
    uint32_t index;
    if (!free_rich.empty()) {
        index = free_rich.back();
        free_rich.pop_back();
        rich[index] = std::move(text);
    } else {
        index = uint32_t(rich.size());
        rich.push_back(std::move(text));
    }
    slot.kind = SlotKind::RichText;
    slot.low = index;
}

void Worksheet::Store::put_formula(Slot& slot, Formula formula) {
    release_value(slot);
    uint32_t index;
    if (!free_formulas.empty()) {
        index = free_formulas.back();
        free_formulas.pop_back();
        formulas[index] = std::move(formula);
    } else {
        index = uint32_t(formulas.size());
        formulas.push_back(std::move(formula));
    }
    slot.kind = SlotKind::Formula;
    slot.low = index;
}

CellView Worksheet::Store::view(int32_t row, const Slot& slot) const {
    CellView out;
    out.row = row;
    out.column = slot.column();
    out.style = slot.style;
    switch (slot.kind) {
    case SlotKind::Empty:
        break;
    case SlotKind::Number:
        out.kind = CellKind::Number;
        out.number = slot.number();
        break;
    case SlotKind::Boolean:
        out.kind = CellKind::Boolean;
        out.boolean = slot.low != 0;
        break;
    case SlotKind::Error:
        out.kind = CellKind::Error;
        out.error = ErrorCode(slot.low);
        break;
    case SlotKind::Text:
        out.kind = CellKind::Text;
        out.text = pool.get(slot.low, slot.high);
        break;
    case SlotKind::RichText: {
        const Text& text = rich[slot.low];
        out.kind = CellKind::Text;
        out.text = text.characters;
        out.runs = text.runs;
        break;
    }
    case SlotKind::Formula:
        out.kind = CellKind::Formula;
        out.formula = &formulas[slot.low];
        break;
    }
    return out;
}

void Worksheet::Store::compact_if_worthwhile() {
    // Only when garbage is both large and most of the pool: compaction walks every cell.
    if (pool.garbage() < (size_t(1) << 20) || pool.garbage() * 2 < pool.held())
        return;
    TextPool fresh;
    for (auto& cells : rows)
        for (Slot& slot : cells)
            if (slot.kind == SlotKind::Text)
                slot.low = fresh.add(pool.get(slot.low, slot.high));
    pool = std::move(fresh);
}

size_t Worksheet::Store::memory_used() const {
    size_t bytes = rows.capacity() * sizeof(std::vector<Slot>);
    for (const auto& cells : rows)
        bytes += cells.capacity() * sizeof(Slot);
    bytes += pool.held() * sizeof(char16_t);
    for (const Text& text : rich)
        bytes += sizeof(Text) + text.characters.capacity() * 2 + text.runs.capacity() * sizeof(RichTextRun);
    for (const Formula& formula : formulas)
        bytes += sizeof(Formula) + formula.text.capacity() * 2;
    return bytes;
}

} // namespace sheetserver::model
