#pragma once
// The cell records that make up most of a sheet: NUMBER, RK, MULRK and LABELSST of a shared
// string without rich-text runs. The sheet reader notes them as it passes (PendingCells) and
// loads them later, all at once, straight from their fixed layout; on a large sheet several bands
// of rows at a time, each on a thread of its own. Loading them after the records around them
// gives the same sheet because a noted cell is loaded before any later record that could see it
// or change it is handled: such a record first has the noted cells loaded (the sheet reader asks
// PendingCells whether a record meets them). A sheet too small ever to fill two bands is not
// noted: its plain records are decoded as they come, a row at a time (RowLoader), each row
// loaded before the next record of another kind is read. Either way a row's cells reach the
// sheet in one call (Worksheet::load_row, CellBand::load_row).

#include "biff_styles.h"
#include "byte_reader.h"
#include "consumed_bytes.h"
#include "shared_strings.h"
#include "xls/format/record_ids.h"

#include "model/worksheet.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace sheetserver::xls {

// An RK value: a 30-bit integer or the top 30 bits of a double, divided by 100 when bit 0 is set.
inline double decode_rk(std::uint32_t rk) {
    double value;
    if (rk & 2) {
        value = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 1) ? value / 100 : value;
}
// Whether an RK value decodes to a finite number: its integer form always does, its float form
// unless the exponent is all ones (a hundredth of a finite number is finite).
inline bool is_finite_rk(std::uint32_t rk) {
    return (rk & 2) || ((rk >> 20) & 0x7FF) != 0x7FF;
}

inline double load_f64(const std::uint8_t* p) {
    double value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

class PlainCellReader {
    // The cells of one row decoded from its records, handed to the sink together.
    struct RowOfCells {
        // A MULRK record brings at most a row's worth of cells inside the grid.
        static constexpr std::size_t k_room = model::k_max_columns;
        std::int32_t number = 0;
        std::size_t count = 0;
        model::Worksheet::LoadedCell cell[k_room];
        std::span<const model::Worksheet::LoadedCell> cells() const { return {cell, count}; }
    };
    // The style of the XF a cell names, the last one kept (a run of cells mostly names one XF).
    struct StyleCache {
        std::int32_t xf = -1;
        std::uint32_t style = 0;
    };

  public:
    PlainCellReader(std::span<const std::uint8_t> stream, std::span<const SharedString> strings,
                    std::u16string_view characters, const StyleMapper& styles)
        : m_stream(stream), m_strings(strings), m_characters(characters), m_styles(styles) {}

    // Where the record whose header is at `offset` ends, when it is a plain cell record that lies
    // whole in the stream and is not continued (such a record is loaded as its reader,
    // biff_cell_records.cpp, would); 0 when it is not one. Numbers that are not finite, strings
    // that are not in the table or have runs are not plain.
    std::size_t plain_end(std::size_t offset) const {
        if (offset + 4 > m_stream.size())
            return 0;
        const std::uint8_t* header = m_stream.data() + offset;
        const std::uint16_t type = load_u16(header);
        if (!is_plain_kind(type))
            return 0;
        const std::size_t size = load_u16(header + 2);
        const std::size_t next = offset + 4 + size;
        if (next > m_stream.size() ||
            (next + 4 <= m_stream.size() && load_u16(m_stream.data() + next) == biff::continue_record))
            return 0;
        return is_plain_body(type, header + 4, size) ? next : 0;
    }
    // The number of cells a MULRK record of `size` bytes holds, at most a row's worth (those past
    // the grid's last column are not loaded).
    static std::size_t multiple_rk_count(std::size_t size) {
        return std::min<std::size_t>(size >= 6 ? (size - 6) / 6 : 0, model::k_max_columns);
    }
    // The record types that plain cell records have (not all records of these types are plain).
    static bool is_plain_kind(std::uint16_t type) {
        return type == biff::rk || type == biff::label_sst || type == biff::number ||
               type == biff::multiple_rk;
    }

    // Decodes plain cell records, row by row, and hands each row's cells to a sink (a Worksheet
    // or a model::CellBand) in one call: when a record of another row comes, or on flush.
    class RowLoader {
      public:
        explicit RowLoader(const PlainCellReader& reader) : m_reader(reader) {}
        // Adds a plain cell record's cells; returns whether the row before went to the sink.
        // Inlined into the loops over records, as decode.
        template <class Sink>
        [[gnu::always_inline]] bool add(Sink& sink, std::uint16_t type, const std::uint8_t* body,
                                        std::size_t size) {
            const std::int32_t row = load_u16(body) + 1;
            const std::size_t cells = type == biff::multiple_rk ? multiple_rk_count(size) : 1;
            bool flushed = false;
            if (m_row.count != 0 && (row != m_row.number || m_row.count + cells > RowOfCells::k_room)) {
                flush(sink);
                flushed = true;
            }
            m_row.number = row;
            m_reader.decode(m_row, m_styles, type, body, size);
            return flushed;
        }
        template <class Sink> void flush(Sink& sink) {
            if (m_row.count != 0)
                sink.load_row(m_row.number, m_row.cells());
            m_row.count = 0;
        }

      private:
        const PlainCellReader& m_reader;
        RowOfCells m_row;
        StyleCache m_styles;
    };

    // Loads the plain cell records of [from, to), a range of whole records, into the sink (a
    // Worksheet or a model::CellBand), a row at a time; other records are passed over. With
    // `all_plain` the records of plain kinds are known to be plain (the range holds no record of
    // those kinds that the sheet reader read itself) and are told by their type alone. The
    // range's bytes are read for the last time: they are given back through `consumed` as the
    // load passes them.
    template <class Sink>
    void load_range(Sink& sink, std::size_t from, std::size_t to, bool all_plain,
                    const ConsumedBytes& consumed) const;

    // The model styles of the XFs a plain cell record names, made in the order the record names
    // them (as the readers of the records would make them); only for cells inside the grid.
    template <class Visit>
    static void for_each_cell_xf(const std::uint8_t* body, std::size_t size, std::uint16_t type,
                                 Visit visit) {
        const std::int32_t column = load_u16(body + 2);
        if (type == biff::multiple_rk) {
            const std::size_t count = size >= 6 ? (size - 6) / 6 : 0;
            for (std::size_t i = 0; i < count && column + std::int32_t(i) < model::k_max_columns; ++i)
                visit(load_u16(body + 4 + 6 * i));
        } else if (column < model::k_max_columns) {
            visit(load_u16(body + 4));
        }
    }

  private:
    bool is_plain_body(std::uint16_t type, const std::uint8_t* body, std::size_t size) const {
        switch (type) {
        case biff::rk:
            return size >= 10 && is_finite_rk(load_u32(body + 6));
        case biff::label_sst: {
            if (size < 10)
                return false;
            const std::uint32_t index = load_u32(body + 6);
            return index < m_strings.size() && m_strings[index].runs < 0;
        }
        default:
            return is_plain_other(type, body, size);
        }
    }
    bool is_plain_other(std::uint16_t type, const std::uint8_t* body, std::size_t size) const;

    std::uint32_t style_of(std::uint16_t xf, StyleCache& cache) const {
        if (xf != cache.xf) {
            cache.xf = xf;
            cache.style = style(xf);
        }
        return cache.style;
    }
    // Adds the cells of a plain cell record of the row to it (the row has room for them).
    // Inlined into the loops over records: a call per record costs as much as the decoding.
    [[gnu::always_inline]] void decode(RowOfCells& row, StyleCache& styles, std::uint16_t type,
                                       const std::uint8_t* body, std::size_t size) const {
        using Kind = model::Worksheet::LoadedCell::Kind;
        const std::int32_t column = load_u16(body + 2) + 1;
        switch (type) {
        case biff::rk:
            if (column <= model::k_max_columns)
                row.cell[row.count++] = {Kind::Number,
                                         column,
                                         style_of(load_u16(body + 4), styles),
                                         0,
                                         decode_rk(load_u32(body + 6)),
                                         {}};
            break;
        case biff::label_sst:
            if (column <= model::k_max_columns) {
                // By its number in the table: the sheet holds a text once for all the cells that
                // show it.
                const std::uint32_t index = load_u32(body + 6);
                const SharedString& string = m_strings[index];
                row.cell[row.count++] = {
                    Kind::SharedText,
                    column,
                    style_of(load_u16(body + 4), styles),
                    index,
                    0,
                    std::u16string_view(m_characters.data() + string.offset, string.length)};
            }
            break;
        case biff::number:
            if (column <= model::k_max_columns)
                row.cell[row.count++] = {Kind::Number,       column, style_of(load_u16(body + 4), styles), 0,
                                         load_f64(body + 6), {}};
            break;
        case biff::multiple_rk: {
            const std::size_t count = multiple_rk_count(size);
            for (std::size_t i = 0; i < count && column + std::int32_t(i) <= model::k_max_columns; ++i) {
                const std::uint8_t* pair = body + 4 + 6 * i;
                row.cell[row.count++] = {Kind::Number,
                                         column + std::int32_t(i),
                                         style_of(load_u16(pair), styles),
                                         0,
                                         decode_rk(load_u32(pair + 2)),
                                         {}};
            }
            break;
        }
        default:
            break;
        }
    }
    std::uint32_t style(std::uint16_t xf) const {
        const std::uint32_t style = m_styles.made_style_of_xf(xf);
        return style <= model::k_max_style_index ? style : 0; // the sheet would refuse it
    }

    std::span<const std::uint8_t> m_stream;
    std::span<const SharedString> m_strings;
    std::u16string_view m_characters;
    const StyleMapper& m_styles;
};

// The plain cell records noted and not loaded yet: a range of the stream whose rows never go back.
class PendingCells {
  public:
    // Below this many noted cells a band is not worth a thread.
    static constexpr std::size_t k_min_cells_per_band = 16384;
    // A sheet of fewer bytes never holds the plain cells of two bands (a cell takes 6 bytes at
    // the least, in a MULRK record): its reader may load them as they come instead of noting them.
    static constexpr std::size_t k_min_bytes_for_bands = 2 * k_min_cells_per_band * 6;

    bool empty() const { return m_count == 0; }
    // Whether a plain cell record of this row can join the noted ones (rows must not go back).
    bool accepts_row(std::int32_t row) const { return empty() || row >= m_last_row; }
    // Notes the plain cell record at [offset, next) (accepts_row holds).
    void note(std::size_t offset, std::size_t next, const std::uint8_t* body, std::size_t size,
              std::uint16_t type) {
        const std::int32_t column = load_u16(body + 2);
        if (m_count != 0 && load_u16(body) == m_last_row && type != biff::multiple_rk &&
            column < model::k_max_columns) {
            m_last_row_columns.set(std::size_t(column));
            m_end = next;
            ++m_count;
            return;
        }
        note_first_of_row(offset, next, body, size, type);
    }
    // Whether a record that sets or reads cells [first_column, last_column] of `row` must have the
    // noted cells loaded first: it meets a row of theirs, other than a noted cell of the last row
    // in other columns.
    bool meets(std::int32_t row, std::int32_t first_column, std::int32_t last_column) const;

    // Notes that the sheet reader read a record of a plain kind that is not plain itself: when
    // cells are noted, it lies among them, and their load checks each record again.
    void note_read_among() {
        if (m_count != 0)
            m_all_plain = false;
    }

    // Loads the noted cells into the sheet and forgets them; their bytes go back through `consumed`.
    void load(model::Worksheet& sheet, const PlainCellReader& reader, const ConsumedBytes& consumed);

  private:
    void note_first_of_row(std::size_t offset, std::size_t next, const std::uint8_t* body, std::size_t size,
                           std::uint16_t type);

    std::size_t m_count = 0;
    std::size_t m_first = 0, m_end = 0;
    std::int32_t m_first_row = 0, m_last_row = 0;
    std::bitset<256> m_last_row_columns;
    std::vector<std::size_t> m_row_starts; // offset of the first noted record of each row
    bool m_all_plain = true;               // no record of a plain kind among the noted ones was read apart
};

} // namespace sheetserver::xls
