#include "cell_store.h"

#include <algorithm>

namespace sheetserver::model {

uint32_t TextPool::reserve(size_t length, std::u16string_view first, std::u16string_view second) {
    if (k_chunk_size - m_used_in_last < length) {
        if (!m_chunks.empty())
            m_garbage += k_chunk_size - m_used_in_last; // the unused tail of the full chunk
        m_chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(k_chunk_size));
        m_used_in_last = 0;
    }
    uint32_t position = uint32_t((m_chunks.size() - 1) << k_chunk_bits) + m_used_in_last;
    char16_t* out = std::copy(first.begin(), first.end(), m_chunks.back().get() + m_used_in_last);
    std::copy(second.begin(), second.end(), out);
    m_used_in_last += uint32_t(length);
    return position;
}

uint32_t TextPool::adopt(TextPool&& other) {
    const uint32_t base = uint32_t(m_chunks.size());
    m_garbage += other.m_garbage;
    if (other.m_chunks.empty())
        return base;
    if (!m_chunks.empty())
        m_garbage += k_chunk_size - m_used_in_last; // the unused tail of this pool's last chunk
    m_chunks.reserve(m_chunks.size() + other.m_chunks.size());
    for (auto& chunk : other.m_chunks)
        m_chunks.push_back(std::move(chunk));
    m_used_in_last = other.m_used_in_last;
    other = TextPool{};
    return base;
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
    bool created = false;
    std::vector<Slot>& cells = row_cells(row);
    // A put of a range fills rows alike, one after another: a row's first cell makes room for as
    // many as the row before holds, instead of growing the row four times on the way to 26.
    Slot& slot = obtain_in(cells, column, style_if_new, created, size_before(row));
    cell_count += created;
    return slot;
}

Slot& Worksheet::Store::obtain_in(std::vector<Slot>& cells, int32_t column, uint32_t style_if_new,
                                  bool& created, size_t first_room) {
    Slot slot{};
    slot.column_index = uint8_t(column - 1);
    slot.kind = SlotKind::Empty;
    slot.style = uint16_t(style_if_new);
    created = true;
    if (appends(cells, column)) {
        append(cells, slot, first_room);
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), column, column_less);
    if (it != cells.end() && it->column() == column) {
        created = false;
        return *it;
    }
    if (cells.size() == cells.capacity()) {
        // Grow by half rather than doubling: rows are many and short.
        size_t index = size_t(it - cells.begin());
        cells.reserve(std::max<size_t>(8, cells.size() + cells.size() / 2));
        it = cells.begin() + ptrdiff_t(index);
    }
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
    case SlotKind::SharedText:
        pool.drop_use(slot.low, slot.high);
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

bool Worksheet::Store::put_shared_text(Slot& slot, uint32_t key, std::u16string_view text) {
    // The new use is counted before the old value goes, which may be a use of the same text.
    bool copied = false;
    const uint32_t position = pool.use_shared(shared_keys, key, text, copied);
    release_value(slot);
    slot.kind = SlotKind::SharedText;
    slot.low = position;
    slot.high = uint32_t(text.size());
    return copied;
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

void Worksheet::Store::view_rare(const Slot& slot, CellView& out) const {
    switch (slot.kind) {
    case SlotKind::Boolean:
        out.kind = CellKind::Boolean;
        out.boolean = slot.low != 0;
        break;
    case SlotKind::Error:
        out.kind = CellKind::Error;
        out.error = ErrorCode(slot.low);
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
    default:
        break;
    }
}

void Worksheet::Store::compact_if_worthwhile() {
    // Only when garbage is both large and most of the pool: compaction walks every cell.
    if (pool.garbage() < (size_t(1) << 20) || pool.garbage() * 2 < pool.held())
        return;
    TextPool fresh;
    for (auto& cells : rows)
        for (Slot& slot : cells) {
            if (slot.kind == SlotKind::Text) {
                slot.low = fresh.add(pool.get(slot.low, slot.high));
            } else if (slot.kind == SlotKind::SharedText) {
                // The first of a shared text's slots moves it; the others follow.
                if (std::optional<uint32_t> moved = pool.forwarded(slot.low)) {
                    slot.low = *moved;
                    continue;
                }
                const uint32_t moved = fresh.add_shared(pool.get(slot.low, slot.high));
                fresh.set_uses(moved, pool.uses(slot.low));
                pool.forward(slot.low, moved);
                slot.low = moved;
            }
        }
    pool = std::move(fresh);
    shared_keys.clear(); // its positions were in the old pool; a later cell of a key copies anew
}

size_t Worksheet::Store::memory_used() const {
    size_t bytes = rows.capacity() * sizeof(std::vector<Slot>);
    for (const auto& cells : rows)
        bytes += cells.capacity() * sizeof(Slot);
    bytes += pool.held() * sizeof(char16_t) + shared_keys.memory_used();
    for (const Text& text : rich)
        bytes += sizeof(Text) + text.characters.capacity() * 2 + text.runs.capacity() * sizeof(RichTextRun);
    for (const Formula& formula : formulas)
        bytes += sizeof(Formula) + formula.text.capacity() * 2;
    return bytes;
}

} // namespace sheetserver::model
