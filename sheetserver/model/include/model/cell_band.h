// Loads the cells of a band of rows of one worksheet from a thread of its own.
//
// A reader that splits a large sheet into bands of rows fills each band on its own thread: the
// bands of a sheet take rows no other band touches, keep their texts in pools of their own, and
// are joined to the sheet when all are done (Worksheet::join_bands), after which the sheet holds
// what Worksheet::load_number and load_text called in order would have made. While bands are
// being filled, nothing else may change the sheet; reading the row and column styles is all a
// band does outside its rows.
//
//     sheet.prepare_rows(last_row);
//     std::vector<CellBand> bands(pieces, CellBand(sheet));
//     parallel::for_each_piece(..., [&](size_t piece, ...) { bands[piece].load_number(...); });
//     sheet.join_bands(bands);
#pragma once

#include "model/worksheet.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace sheetserver::model {

class CellBand {
  public:
    explicit CellBand(Worksheet& sheet);
    // A copy is a new, empty band of the same sheet (so that a vector of bands can be made).
    CellBand(const CellBand& other);
    CellBand(CellBand&&) noexcept;
    CellBand& operator=(CellBand&&) noexcept;
    ~CellBand();

    // As Worksheet::load_number and load_text, for a row up to the one given to prepare_rows.
    void load_number(int32_t row, int32_t column, double number, uint32_t style);
    void load_text(int32_t row, int32_t column, std::u16string_view text, uint32_t style);
    // As Worksheet::load_shared_text; the band holds each key's text once (bands do not share).
    void load_shared_text(int32_t row, int32_t column, uint32_t key, std::u16string_view text,
                          uint32_t style);
    // As Worksheet::load_row.
    void load_row(int32_t row, std::span<const Worksheet::LoadedCell> cells);
    // Whether the sheet's memory budget is exceeded (the band then stores nothing more).
    bool over_memory_budget() const { return m_budget && m_budget->exceeded(); }

  private:
    // Stores one cell: `fill` sets the slot's kind and value (defined where it is used).
    template <typename Fill> void load_cell(int32_t row, int32_t column, uint32_t style, Fill fill);
    friend class Worksheet;
    struct State;

    Worksheet* m_sheet;
    MemoryBudget* m_budget;
    std::unique_ptr<State> m_state;
};

} // namespace sheetserver::model
