#include "model/cell_band.h"

#include "cell_store.h"

#include "parallel/pieces.h"

#include <algorithm>
#include <climits>

namespace sheetserver::model {

// A cache line of its own: the bands' states are written for every cell, each by its thread.
struct alignas(64) CellBand::State {
    TextPool pool;
    SharedTextKeys shared_keys; // where the band's shared texts are in its pool
    // Shared texts of the sheet's pool whose cells this band replaced, one entry per cell: their
    // counts go down when the band is joined.
    std::vector<Slot> sheet_shared_released;
    size_t cells = 0;
    size_t sheet_garbage = 0; // characters of the sheet's pool that this band's cells replaced
    std::vector<uint32_t> freed_rich, freed_formulas;
    int32_t first_row = INT32_MAX, last_row = 0;

    BudgetMeter meter;
    size_t last_row_size = 0; // cells in the band's last row before `row` began (room for a new row)

    void note_row(int32_t row, const std::vector<std::vector<Slot>>& rows) {
        if (row > last_row) {
            if (last_row > 0)
                last_row_size = rows[size_t(last_row - 1)].size();
            last_row = row;
        }
        first_row = std::min(first_row, row);
    }
    // As Store::release_value, but what the sheet's shared tables hold is only noted, to be freed
    // when the band is joined (other bands run at the same time).
    void release(Slot& slot) {
        switch (slot.kind) {
        case SlotKind::Text:
            if (slot.high & Worksheet::Store::k_band_text)
                pool.release(slot.high & ~Worksheet::Store::k_band_text);
            else
                sheet_garbage += slot.high;
            break;
        case SlotKind::SharedText:
            if (slot.high & Worksheet::Store::k_band_text) {
                pool.drop_use(slot.low, slot.high & ~Worksheet::Store::k_band_text);
            } else {
                sheet_shared_released.push_back(slot);
            }
            break;
        case SlotKind::RichText:
            freed_rich.push_back(slot.low);
            break;
        case SlotKind::Formula:
            freed_formulas.push_back(slot.low);
            break;
        default:
            break;
        }
        slot.kind = SlotKind::Empty;
        slot.low = slot.high = 0;
    }
};

CellBand::CellBand(Worksheet& sheet)
    : m_sheet(&sheet), m_budget(sheet.m_meter.budget()), m_state(std::make_unique<State>()) {
    m_state->meter = BudgetMeter(m_budget);
}
CellBand::CellBand(const CellBand& other) : CellBand(*other.m_sheet) {}
CellBand::CellBand(CellBand&&) noexcept = default;
CellBand& CellBand::operator=(CellBand&&) noexcept = default;
CellBand::~CellBand() = default;

// Appended to its row when it is the row's rightmost so far (the common case), else found or made
// in place with its old value released.
template <typename Fill> void CellBand::load_cell(int32_t row, int32_t column, uint32_t style, Fill fill) {
    State& state = *m_state;
    Worksheet::Store& store = *m_sheet->m_store;
    std::vector<Slot>& cells = store.rows[size_t(row - 1)];
    state.note_row(row, store.rows);
    if (Worksheet::Store::appends(cells, column)) {
        Slot slot{uint8_t(column - 1), SlotKind::Empty,
                  uint16_t(style ? style : m_sheet->background_style(row, column)), 0, 0};
        fill(slot);
        Worksheet::Store::append(cells, slot, state.last_row_size);
        ++state.cells;
        return;
    }
    bool created = false;
    Slot& slot = Worksheet::Store::obtain_in(cells, column, m_sheet->background_style(row, column), created);
    state.cells += created;
    state.release(slot);
    fill(slot);
    if (style != 0)
        slot.style = uint16_t(style);
}

void CellBand::load_number(int32_t row, int32_t column, double number, uint32_t style) {
    if (m_state->meter.exceeded())
        return;
    m_state->meter.add(MemoryBudget::k_cell_bytes);
    load_cell(row, column, style, [number](Slot& slot) {
        slot.kind = SlotKind::Number;
        slot.set_number(number);
    });
}

void CellBand::load_text(int32_t row, int32_t column, std::u16string_view text, uint32_t style) {
    if (m_state->meter.exceeded())
        return;
    m_state->meter.add(MemoryBudget::k_cell_bytes + text.size() * sizeof(char16_t));
    const uint32_t position = m_state->pool.add(text);
    const uint32_t length = text.empty() ? 0 : uint32_t(text.size()) | Worksheet::Store::k_band_text;
    load_cell(row, column, style, [position, length](Slot& slot) {
        slot.kind = SlotKind::Text;
        slot.low = position;
        slot.high = length;
    });
}

void CellBand::load_shared_text(int32_t row, int32_t column, uint32_t key, std::u16string_view text,
                                uint32_t style) {
    if (!Worksheet::Store::worth_sharing(text))
        return load_text(row, column, text, style);
    State& state = *m_state;
    if (state.meter.exceeded())
        return;
    // Counted before the cell's old value goes, which may be a use of the same text.
    bool copied = false;
    const uint32_t position = state.pool.use_shared(state.shared_keys, key, text, copied);
    state.meter.add(MemoryBudget::k_cell_bytes + (copied ? text.size() * sizeof(char16_t) : 0));
    const uint32_t length = uint32_t(text.size()) | Worksheet::Store::k_band_text;
    load_cell(row, column, style, [position, length](Slot& slot) {
        slot.kind = SlotKind::SharedText;
        slot.low = position;
        slot.high = length;
    });
}

void CellBand::load_row(int32_t row, std::span<const Worksheet::LoadedCell> cells) {
    using Kind = Worksheet::LoadedCell::Kind;
    State& state = *m_state;
    if (cells.empty() || state.meter.exceeded())
        return;
    Worksheet::Store& store = *m_sheet->m_store;
    std::vector<Slot>& slots = store.rows[size_t(row - 1)];
    state.note_row(row, store.rows);
    if (slots.capacity() - slots.size() < cells.size())
        slots.reserve(std::max(slots.size() + cells.size(), slots.size() + slots.size() / 2));
    int32_t last_column = slots.empty() ? 0 : slots.back().column();
    size_t appended = 0, characters = 0;
    for (const Worksheet::LoadedCell& cell : cells) {
        if (cell.column <= last_column) {
            // A column met before, or left of the row's last: found or made in place.
            load_one_cell(*this, row, cell);
            last_column = slots.back().column();
            continue;
        }
        last_column = cell.column;
        Slot slot{uint8_t(cell.column - 1), SlotKind::Number,
                  uint16_t(cell.style ? cell.style : m_sheet->background_style(row, cell.column)), 0, 0};
        if (cell.kind == Kind::Number) {
            slot.set_number(cell.number);
        } else if (cell.kind == Kind::SharedText && Worksheet::Store::worth_sharing(cell.text)) {
            bool copied = false;
            slot.kind = SlotKind::SharedText;
            slot.low = state.pool.use_shared(state.shared_keys, cell.key, cell.text, copied);
            slot.high = uint32_t(cell.text.size()) | Worksheet::Store::k_band_text;
            characters += copied ? cell.text.size() : 0;
        } else {
            slot.kind = SlotKind::Text;
            slot.low = state.pool.add(cell.text);
            slot.high = cell.text.empty() ? 0 : uint32_t(cell.text.size()) | Worksheet::Store::k_band_text;
            characters += cell.text.size();
        }
        slots.push_back(slot);
        ++appended;
    }
    state.cells += appended;
    state.meter.add(appended * MemoryBudget::k_cell_bytes + characters * sizeof(char16_t));
}

void Worksheet::prepare_rows(int32_t last_row) {
    if (last_row >= 1 && last_row <= k_max_rows)
        (void)m_store->row_cells(last_row);
}

void Worksheet::join_bands(std::span<CellBand> bands) {
    Store& store = *m_store;
    std::vector<uint32_t> bases(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        CellBand::State& state = *bands[i].m_state;
        state.meter.flush();
        bases[i] = store.pool.adopt(std::move(state.pool));
        store.pool.release(state.sheet_garbage);
        for (Slot& released : state.sheet_shared_released)
            store.release_value(released);
        store.cell_count += state.cells;
        for (uint32_t index : state.freed_rich) {
            store.rich[index] = Text{};
            store.free_rich.push_back(index);
        }
        for (uint32_t index : state.freed_formulas) {
            store.formulas[index] = Formula{};
            store.free_formulas.push_back(index);
        }
        if (state.cells > 0)
            m_modified = true;
    }
    // The bands' texts now follow the sheet's: their positions move by the chunks before them.
    parallel::for_each_piece(bands.size(), bands.size(), [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const CellBand::State& state = *bands[i].m_state;
            const uint32_t shift = bases[i] << TextPool::k_chunk_bits;
            for (int32_t row = state.first_row; row <= state.last_row; ++row)
                for (Slot& slot : store.rows[size_t(row - 1)])
                    if ((slot.kind == SlotKind::Text || slot.kind == SlotKind::SharedText) &&
                        (slot.high & Store::k_band_text)) {
                        slot.low += shift;
                        slot.high &= ~Store::k_band_text;
                    }
        }
    });
    for (CellBand& band : bands)
        *band.m_state = CellBand::State{};
    store.compact_if_worthwhile();
}

} // namespace sheetserver::model
