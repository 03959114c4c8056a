#include "plain_cells.h"

#include "model/cell_band.h"
#include "parallel/pieces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sheetserver::xls {

bool PlainCellReader::is_plain_other(std::uint16_t type, const std::uint8_t* body, std::size_t size) const {
    switch (type) {
    case biff::number:
        return size >= 14 && std::isfinite(load_f64(body + 6));
    case biff::multiple_rk: {
        if (size < 4)
            return false;
        const std::size_t count = size >= 6 ? (size - 6) / 6 : 0;
        for (std::size_t i = 0; i < count; ++i)
            if (!is_finite_rk(load_u32(body + 4 + 6 * i + 2)))
                return false;
        return true;
    }
    default:
        return false;
    }
}

template <class Sink>
void PlainCellReader::load_range(Sink& sink, std::size_t from, std::size_t to, bool all_plain,
                                 const ConsumedBytes& consumed) const {
    const std::uint8_t* stream = m_stream.data();
    std::size_t released = from;
    RowLoader rows(*this);
    while (from < to) {
        const std::uint16_t type = load_u16(stream + from);
        const std::size_t size = load_u16(stream + from + 2);
        if (is_plain_kind(type) && (all_plain || plain_end(from)) &&
            rows.add(sink, type, stream + from + 4, size)) {
            if (sink.over_memory_budget())
                break;
            // The rows before are loaded: their bytes are not read again.
            if (from - released >= ConsumedBytes::k_release_step && consumed.active()) {
                consumed.release(released, from);
                released = from;
            }
        }
        from += 4 + size;
    }
    rows.flush(sink);
    consumed.release(released, from);
}

void PendingCells::note_first_of_row(std::size_t offset, std::size_t next, const std::uint8_t* body,
                                     std::size_t size, std::uint16_t type) {
    const std::int32_t row = load_u16(body);
    if (m_count == 0) {
        m_first = offset;
        m_first_row = m_last_row = row;
        m_last_row_columns.reset();
        m_row_starts.clear();
        m_row_starts.push_back(offset);
    } else if (row != m_last_row) {
        m_last_row = row;
        m_last_row_columns.reset();
        m_row_starts.push_back(offset);
    }
    const std::int32_t column = load_u16(body + 2);
    std::int32_t last_column = column;
    if (type == biff::multiple_rk)
        last_column = column + std::int32_t(size >= 6 ? (size - 6) / 6 : 0) - 1;
    for (std::int32_t c = column; c <= std::min(last_column, model::k_max_columns - 1); ++c)
        m_last_row_columns.set(std::size_t(c));
    m_end = next;
    ++m_count;
}

bool PendingCells::meets(std::int32_t row, std::int32_t first_column, std::int32_t last_column) const {
    if (m_count == 0 || row < m_first_row || row > m_last_row)
        return false;
    if (row < m_last_row)
        return true;
    for (std::int32_t c = std::max(first_column, 0); c <= std::min(last_column, model::k_max_columns - 1);
         ++c)
        if (m_last_row_columns.test(std::size_t(c)))
            return true;
    return false;
}

void PendingCells::load(model::Worksheet& sheet, const PlainCellReader& reader,
                        const ConsumedBytes& consumed) {
    if (m_count == 0)
        return;
    const std::size_t pieces =
        std::min(parallel::piece_count(m_count, k_min_cells_per_band), m_row_starts.size());
    if (pieces <= 1) {
        reader.load_range(sheet, m_first, m_end, m_all_plain, consumed);
    } else {
        // Bands of whole rows: the rows of the noted records never go back, so each band's
        // records hold rows of its own.
        sheet.prepare_rows(m_last_row + 1);
        std::vector<model::CellBand> bands(pieces, model::CellBand(sheet));
        parallel::for_each_piece(m_row_starts.size(), pieces,
                                 [&](std::size_t piece, std::size_t begin, std::size_t end) {
                                     reader.load_range(bands[piece], m_row_starts[begin],
                                                       end < m_row_starts.size() ? m_row_starts[end] : m_end,
                                                       m_all_plain, consumed);
                                 });
        sheet.join_bands(bands);
    }
    m_count = 0;
    m_row_starts.clear();
    m_all_plain = true;
}

} // namespace sheetserver::xls
