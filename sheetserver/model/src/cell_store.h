// The sparse cell store behind Worksheet.
//
// Rows are a vector indexed by row number, grown only as far as the last row touched; each row is a
// vector of 12-byte slots sorted by column. A number lives in its slot. Plain texts live in a text
// pool of fixed-size chunks (so growth never copies or doubles what is held); a slot keeps the
// text's position and length. A text that a reader puts into many cells (a shared string) is held
// once: its slots all keep the same position, and a count of them stands just before its
// characters, so that they turn to garbage only when the last cell lets go. Rich texts and
// formulas are rare and live in side tables that the slot indexes.
#pragma once

#include "model/cell_value.h"
#include "model/worksheet.h"
#include "shared_text_keys.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace sheetserver::model {

// What a slot holds; a rich text is its own kind so that no flag byte is needed.
// A shared text is its own kind so that releasing a private one never reads a use count.
enum class SlotKind : uint8_t { Empty, Number, Text, Boolean, Error, Formula, RichText, SharedText };

// 12 bytes: the column, the kind, the style and 8 bytes of payload (a number's bits; a plain
// text's position and length in the pool; a side-table index; a boolean or an error code).
struct Slot {
    uint8_t column_index; // column - 1
    SlotKind kind;
    uint16_t style;
    uint32_t low;
    uint32_t high;

    int32_t column() const { return int32_t(column_index) + 1; }
    double number() const { return std::bit_cast<double>(uint64_t(high) << 32 | low); }
    void set_number(double value) {
        uint64_t bits = std::bit_cast<uint64_t>(value);
        low = uint32_t(bits);
        high = uint32_t(bits >> 32);
    }
};
static_assert(sizeof(Slot) == 12);

// Characters of plain texts, in chunks that never move.
class TextPool {
  public:
    // Returns the position of a copy of the text. Precondition: text.size() <= k_chunk_size.
    uint32_t add(std::u16string_view text) {
        if (text.empty())
            return 0;
        if (k_chunk_size - m_used_in_last < text.size())
            return reserve(text.size(), text, {}); // a new chunk
        // Inline: a reader adds a short text for most of its cells.
        const uint32_t position = uint32_t((m_chunks.size() - 1) << k_chunk_bits) + m_used_in_last;
        std::copy(text.begin(), text.end(), m_chunks.back().get() + m_used_in_last);
        m_used_in_last += uint32_t(text.size());
        return position;
    }
    // The same for a text that several slots will keep, with a count of them (0 now) in the
    // character before it. Precondition: 1 <= text.size() < k_chunk_size.
    uint32_t add_shared(std::u16string_view text) {
        const char16_t uses = 0;
        return reserve(text.size() + 1, std::u16string_view(&uses, 1), text) + 1;
    }
    // The count of slots that keep a shared text.
    uint16_t uses(uint32_t position) const { return uint16_t(*at(position - 1)); }
    void set_uses(uint32_t position, uint16_t uses) { *at(position - 1) = char16_t(uses); }
    static constexpr uint32_t k_max_uses = 0xFFFF; // a further slot gets a copy of its own
    // For compaction into a new pool: marks a shared text as moved there (its count becomes 0
    // and its first two characters hold the new position; shared texts are longer than that).
    void forward(uint32_t position, uint32_t moved_to) {
        set_uses(position, 0);
        at(position)[0] = char16_t(moved_to);
        at(position)[1] = char16_t(moved_to >> 16);
    }
    std::optional<uint32_t> forwarded(uint32_t position) const {
        if (uses(position) != 0)
            return std::nullopt;
        return uint32_t(at(position)[0]) | uint32_t(at(position)[1]) << 16;
    }
    // What a shared text occupies besides its characters.
    static constexpr uint32_t k_shared_overhead = 1;
    // A slot lets go of a shared text of `length` characters: the last one's leaves it garbage.
    void drop_use(uint32_t position, uint32_t length) {
        if (const uint16_t count = uses(position); count > 1)
            set_uses(position, uint16_t(count - 1));
        else
            release(length + k_shared_overhead);
    }
    // Where a slot finds the text of `key` (placed by `keys`), copied in first when the key has
    // none yet or its copy has all the uses it can count; the use is counted. `copied` tells
    // whether the characters were copied (and so are to be charged to the budget).
    uint32_t use_shared(SharedTextKeys& keys, uint32_t key, std::u16string_view text, bool& copied) {
        std::optional<uint32_t> position = keys.find(key);
        copied = !position || uses(*position) == k_max_uses;
        if (copied) {
            position = add_shared(text);
            keys.assign(key, *position);
        }
        set_uses(*position, uint16_t(uses(*position) + 1));
        return *position;
    }
    std::u16string_view get(uint32_t position, uint32_t length) const {
        if (length == 0)
            return {};
        return {m_chunks[position >> k_chunk_bits].get() + (position & (k_chunk_size - 1)), length};
    }
    // Marks characters as no longer referenced.
    void release(size_t length) { m_garbage += length; }
    // Takes over the chunks of another pool after its own; returns the chunk number that the
    // other pool's first chunk has now (add it, shifted by k_chunk_bits, to the other's positions).
    uint32_t adopt(TextPool&& other);
    size_t garbage() const { return m_garbage; }
    size_t held() const { return m_chunks.size() * k_chunk_size; }

    static constexpr uint32_t k_chunk_bits = 15; // 64 KiB chunks stay below malloc's mmap threshold
    static constexpr uint32_t k_chunk_size = 1u << k_chunk_bits; // characters per chunk

  private:
    // Copies `first` then `second` into `length` contiguous characters; returns their position.
    uint32_t reserve(size_t length, std::u16string_view first, std::u16string_view second);
    char16_t* at(uint32_t position) const {
        return m_chunks[position >> k_chunk_bits].get() + (position & (k_chunk_size - 1));
    }

    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    uint32_t m_used_in_last = k_chunk_size;
    size_t m_garbage = 0;
};

struct Worksheet::Store {
    std::vector<std::vector<Slot>> rows; // rows[r - 1]
    TextPool pool;
    std::vector<Text> rich;
    std::vector<uint32_t> free_rich;
    std::vector<Formula> formulas;
    std::vector<uint32_t> free_formulas;
    size_t cell_count = 0;
    // Where the shared texts loaded outside bands went, by the reader's key.
    SharedTextKeys shared_keys;

    // Positions of texts that a CellBand wrote into its own pool carry this bit in the slot's
    // length until the band is joined (texts are at most 32767 characters long).
    static constexpr uint32_t k_band_text = 1u << 31;

    Slot* find(int32_t row, int32_t column);
    const Slot* find(int32_t row, int32_t column) const;
    // The slot of a cell, created (empty, with the given style) when missing.
    Slot& obtain(int32_t row, int32_t column, uint32_t style_if_new);
    // The same within one row's cells; `created` tells whether the slot is new. A new first slot
    // makes room for `first_room` (see append).
    static Slot& obtain_in(std::vector<Slot>& cells, int32_t column, uint32_t style_if_new, bool& created,
                           size_t first_room = 0);
    void remove(int32_t row, int32_t column);
    // The cells of a row, the rows grown to reach it.
    std::vector<Slot>& row_cells(int32_t row) {
        if (size_t(row) > rows.size())
            rows.resize(size_t(row));
        return rows[size_t(row - 1)];
    }
    // Whether a cell of this column would go at the end of the row (rows are mostly written left
    // to right, so a new cell is mostly appended).
    static bool appends(const std::vector<Slot>& cells, int32_t column) {
        return cells.empty() || cells.back().column() < column;
    }
    // Appends a slot; precondition: appends(cells, slot.column()). A row's first slot makes room
    // for `first_room` (a loader passes the size of the row before, rows being alike).
    static void append(std::vector<Slot>& cells, const Slot& slot, size_t first_room = 0) {
        if (cells.size() == cells.capacity())
            cells.reserve(std::max<size_t>(
                8, cells.empty() ? std::min<size_t>(first_room, k_max_columns)
                                 : cells.size() + cells.size() / 2)); // rows are many and short
        cells.push_back(slot);
    }
    // The size of the row before a row (the room a loader gives a row's first slot).
    size_t size_before(int32_t row) const { return row >= 2 ? rows[size_t(row - 2)].size() : 0; }

    // Frees what the slot's value holds and leaves the slot empty.
    void release_value(Slot& slot);
    void put_number(Slot& slot, double number);
    void put_boolean(Slot& slot, bool value);
    void put_error(Slot& slot, ErrorCode code);
    void put_text(Slot& slot, std::u16string_view text);
    // Puts a text the reader shares between cells, by its key: the first cell of a key copies it
    // into the pool, the others keep that copy. Returns whether the characters were copied (the
    // caller charges them to the budget then).
    bool put_shared_text(Slot& slot, uint32_t key, std::u16string_view text);
    void put_rich(Slot& slot, Text text);
    void put_formula(Slot& slot, Formula formula);

    CellView view(int32_t row, const Slot& slot) const {
        CellView out;
        view_into(row, slot, out);
        return out;
    }
    // The same into a view made empty (a reader of many cells builds each in its place).
    void view_into(int32_t row, const Slot& slot, CellView& out) const {
        out.row = row;
        out.column = slot.column();
        out.style = slot.style;
        switch (slot.kind) {
        case SlotKind::Number:
            out.kind = CellKind::Number;
            out.number = slot.number();
            break;
        case SlotKind::Text:
            out.kind = CellKind::Text;
            out.text = pool.get(slot.low, slot.high);
            break;
        case SlotKind::SharedText:
            out.kind = CellKind::Text;
            out.text = pool.get(slot.low, slot.high);
            out.shared = pool.uses(slot.low) > 1; // a text of one cell is no different from a copy
            break;
        default:
            view_rare(slot, out);
            break;
        }
    }
    // The kinds of values that are neither numbers nor plain texts.
    void view_rare(const Slot& slot, CellView& out) const;

    // Whether a text is worth sharing: a shorter one costs no more copied than kept track of.
    static bool worth_sharing(std::u16string_view text) { return text.size() >= k_min_shared_length; }
    static constexpr size_t k_min_shared_length = 8;

    // Rebuilds the text pool when most of it is garbage.
    void compact_if_worthwhile();
    size_t memory_used() const;
};

// Loads one cell of a row through the loader's (a sheet's or a band's) cell-by-cell loads: the
// way load_row takes a cell that does not go at the end of its row.
template <class Loader> void load_one_cell(Loader& loader, int32_t row, const Worksheet::LoadedCell& cell) {
    switch (cell.kind) {
    case Worksheet::LoadedCell::Kind::Number:
        loader.load_number(row, cell.column, cell.number, cell.style);
        return;
    case Worksheet::LoadedCell::Kind::SharedText:
        loader.load_shared_text(row, cell.column, cell.key, cell.text, cell.style);
        return;
    case Worksheet::LoadedCell::Kind::Text:
        loader.load_text(row, cell.column, cell.text, cell.style);
        return;
    }
}

} // namespace sheetserver::model
