#include "grid_encoding.h"

#include "plain_variant.h"
#include "variant_array_pieces.h"

#include "parallel/pieces.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace oleauto::remoting {
namespace {

// A shared text, known by its view: the elements that show it give the same characters.
struct TextKey {
    const char16_t* characters;
    std::size_t length;
    bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
    std::size_t operator()(const TextKey& key) const noexcept {
        return std::hash<const void*>()(key.characters) ^ (key.length * 0x9E3779B97F4A7C15ull);
    }
};

constexpr std::size_t k_type_bytes = sizeof(std::uint16_t);
constexpr std::size_t k_length_bytes = sizeof(std::uint32_t);
// A text of more bytes than this has no length on the wire (the largest is the null marker's).
constexpr std::uint64_t k_max_text_bytes = null_string_marker - 1;

// The wire bytes of an element as a whole variant; 0 for a type a grid cannot hold.
std::uint64_t wire_size(const GridElement& element) {
    switch (element.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return k_type_bytes;
    case VT_BSTR:
        return k_type_bytes + k_length_bytes + (element.shared ? 0 : 2 * std::uint64_t(element.text.size()));
    case VT_R8:
    case VT_DATE:
    case VT_BOOL:
    case VT_I4:
    case VT_ERROR:
        return k_type_bytes + plain_fixed_size(element.vt);
    default:
        return 0;
    }
}

// Where the elements of one band of rows stand: the order of each column's elements (rows
// ascending, within the band) is checked as they are written.
class BandOrder {
  public:
    BandOrder(std::uint32_t begin, std::uint32_t end, std::uint32_t columns)
        : m_end(end), m_next_row(columns, begin) {}

    // The empty rows of `column` before `row`, and `row` taken; false when the element breaks
    // the order.
    bool take(std::uint32_t row, std::uint32_t column, std::uint32_t& empties_before) {
        if (column >= m_next_row.size() || row < m_next_row[column] || row >= m_end)
            return false;
        empties_before = row - m_next_row[column];
        m_next_row[column] = row + 1;
        return true;
    }
    // The empty rows of `column` after its last element.
    std::uint32_t empties_after(std::uint32_t column) const { return m_end - m_next_row[column]; }

  private:
    std::uint32_t m_end;
    std::vector<std::uint32_t> m_next_row;
};

// Pass 1: the wire bytes of each column of a band, and its shared texts in the order met. Every
// row of a column takes at least its type; an element adds what follows the type. The order of
// the elements is left to pass 2, which fails a band whose elements do not fill their runs
// exactly, so a measure that an unordered visit made too large is never used.
class Measure final : public GridVisitor {
  public:
    Measure(std::uint32_t begin, std::uint32_t end, std::uint32_t columns)
        : m_bytes(columns, std::uint64_t(end - begin) * k_type_bytes) {}

    void row(std::uint32_t, std::span<const GridCell> cells) override {
        if (FAILED(m_status))
            return;
        const std::size_t columns = m_bytes.size();
        for (const GridCell& cell : cells) {
            const GridElement& value = cell.value;
            const std::uint64_t size = wire_size(value);
            if (cell.column >= columns || size == 0) {
                m_status = cell.column >= columns ? E_UNEXPECTED : DISP_E_BADVARTYPE;
                return;
            }
            m_bytes[cell.column] += size - k_type_bytes;
            if (value.vt == VT_BSTR) {
                if (2 * std::uint64_t(value.text.size()) > k_max_text_bytes) {
                    m_status = E_OUTOFMEMORY;
                    return;
                }
                if (value.shared)
                    note_shared(TextKey{value.text.data(), value.text.size()});
            }
        }
    }

    HRESULT finish() const { return m_status; }
    const std::vector<std::uint64_t>& bytes() const { return m_bytes; }
    const std::vector<TextKey>& shared() const { return m_shared; }

  private:
    void note_shared(const TextKey& key) {
        if (m_seen.insert(key).second)
            m_shared.push_back(key);
    }

    std::vector<std::uint64_t> m_bytes;
    std::unordered_set<TextKey, TextKeyHash> m_seen;
    std::vector<TextKey> m_shared;
    HRESULT m_status = S_OK;
};

using TextNumbers = std::unordered_map<TextKey, std::uint32_t, TextKeyHash>;

// Writes a shared text's element at `out`: a reference to its number in the table of texts.
std::uint8_t* write_reference(std::uint8_t* out, std::uint32_t number) {
    std::memcpy(out, &text_reference_type, k_type_bytes);
    std::memcpy(out + k_type_bytes, &number, sizeof number);
    return out + k_type_bytes + sizeof number;
}

// Writes an element that is no shared text (its type checked by wire_size) at `out`. The element
// is a copy: the bytes written cannot change it, so its fields are read once.
std::uint8_t* write_plain(std::uint8_t* out, const GridElement value) {
    std::memcpy(out, &value.vt, k_type_bytes);
    out += k_type_bytes;
    switch (value.vt) {
    case VT_BSTR: {
        auto bytes = std::uint32_t(2 * value.text.size());
        std::memcpy(out, &bytes, k_length_bytes);
        if (bytes)
            std::memcpy(out + k_length_bytes, value.text.data(), bytes);
        return out + k_length_bytes + bytes;
    }
    case VT_R8:
    case VT_DATE:
        std::memcpy(out, &value.number, sizeof value.number);
        return out + sizeof value.number;
    case VT_BOOL: {
        auto boolean = VARIANT_BOOL(value.integer);
        std::memcpy(out, &boolean, sizeof boolean);
        return out + sizeof boolean;
    }
    case VT_I4:
    case VT_ERROR:
        std::memcpy(out, &value.integer, sizeof value.integer);
        return out + sizeof value.integer;
    default: // VT_EMPTY, VT_NULL
        return out;
    }
}

// Pass 2: writes each column of a band into its own run of the frame, which pass 1 measured.
class Write final : public GridVisitor {
  public:
    Write(std::uint32_t begin, std::uint32_t end, std::uint32_t columns, std::uint8_t* const* starts,
          const std::uint64_t* sizes, const TextNumbers& numbers)
        : m_order(begin, end, columns), m_numbers(numbers) {
        m_at.reserve(columns);
        m_ends.reserve(columns);
        for (std::uint32_t column = 0; column < columns; ++column) {
            m_at.push_back(starts[column]);
            m_ends.push_back(starts[column] + sizes[column]);
        }
    }

    void row(std::uint32_t row, std::span<const GridCell> cells) override {
        if (FAILED(m_status))
            return;
        for (const GridCell& cell : cells) {
            const GridElement value = cell.value; // a copy, which the bytes written cannot change
            std::uint32_t empties = 0;
            const std::uint64_t size = wire_size(value);
            if (!m_order.take(row, cell.column, empties) || size == 0 ||
                std::uint64_t(m_ends[cell.column] - m_at[cell.column]) < empties * k_type_bytes + size) {
                m_status = E_UNEXPECTED;
                return;
            }
            std::uint8_t* out = m_at[cell.column];
            if (empties) {
                std::memset(out, 0, empties * k_type_bytes); // VT_EMPTY is a type of 0 and nothing more
                out += empties * k_type_bytes;
            }
            if (value.vt == VT_BSTR && value.shared) {
                auto found = m_numbers.find(TextKey{value.text.data(), value.text.size()});
                if (found == m_numbers.end()) { // a text the measure did not meet
                    m_status = E_UNEXPECTED;
                    return;
                }
                out = write_reference(out, found->second);
            } else {
                out = write_plain(out, value);
            }
            m_at[cell.column] = out;
        }
    }

    // Writes the empty rows after each column's last element; every run must then be full.
    HRESULT finish() {
        if (FAILED(m_status))
            return m_status;
        for (std::size_t column = 0; column < m_at.size(); ++column) {
            std::uint64_t empties = m_order.empties_after(std::uint32_t(column));
            if (std::uint64_t(m_ends[column] - m_at[column]) != empties * k_type_bytes)
                return E_UNEXPECTED;
            std::memset(m_at[column], 0, empties * k_type_bytes);
        }
        return S_OK;
    }

  private:
    BandOrder m_order;
    const TextNumbers& m_numbers;
    std::vector<std::uint8_t*> m_at;
    std::vector<std::uint8_t*> m_ends;
    HRESULT m_status = S_OK;
};

// A run of bytes that grows as it is written, its new bytes left for the writer to fill.
class Run {
  public:
    std::uint8_t* extend(std::size_t bytes) {
        if (m_capacity - m_size < bytes)
            grow(bytes);
        std::uint8_t* out = m_data.get() + m_size;
        m_size += bytes;
        return out;
    }
    const std::uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

  private:
    void grow(std::size_t bytes) {
        const std::size_t capacity = std::max({2 * m_capacity, m_size + bytes, std::size_t(256)});
        auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (m_size)
            std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// A grid of one band written in its one visit (the visit, cells read and converted, costs more
// than the writing): each column into a buffer of its own, shared texts numbered as met, the
// columns then copied one after another behind the table of texts. It gives up when its buffers
// pass k_max_bytes (long texts), so that what it holds besides the frame stays small; the grid is
// then measured and written in two visits, as a grid of many bands is.
class OneVisit final : public GridVisitor {
  public:
    static constexpr std::uint64_t k_max_bytes = std::uint64_t(16) << 20;

    OneVisit(std::uint32_t rows, std::uint32_t columns) : m_order(0, rows, columns), m_columns(columns) {}

    void row(std::uint32_t row, std::span<const GridCell> cells) override {
        if (m_status != S_OK)
            return;
        for (const GridCell& cell : cells) {
            const GridElement value = cell.value; // a copy, which the bytes written cannot change
            std::uint32_t empties = 0;
            const std::uint64_t size = wire_size(value);
            if (!m_order.take(row, cell.column, empties)) {
                m_status = E_UNEXPECTED;
                return;
            }
            if (size == 0 ||
                (value.vt == VT_BSTR && 2 * std::uint64_t(value.text.size()) > k_max_text_bytes)) {
                m_status = size == 0 ? DISP_E_BADVARTYPE : E_OUTOFMEMORY;
                return;
            }
            const std::uint64_t bytes = empties * k_type_bytes + size;
            m_total += bytes;
            if (m_total > k_max_bytes) {
                m_status = S_FALSE;
                return;
            }
            std::uint8_t* out = m_columns[cell.column].extend(std::size_t(bytes));
            if (empties) {
                std::memset(out, 0, empties * k_type_bytes); // VT_EMPTY is a type of 0 and nothing more
                out += empties * k_type_bytes;
            }
            if (value.vt == VT_BSTR && value.shared)
                write_reference(out, number_of(TextKey{value.text.data(), value.text.size()}));
            else
                write_plain(out, value);
        }
    }

    // S_OK with the columns complete (their empty rows after the last element written); S_FALSE
    // when it gave up; a failure of the grid's.
    HRESULT finish() {
        if (m_status != S_OK)
            return m_status;
        for (std::size_t column = 0; column < m_columns.size(); ++column) {
            const std::size_t empties = m_order.empties_after(std::uint32_t(column)) * k_type_bytes;
            if (empties)
                std::memset(m_columns[column].extend(empties), 0, empties);
            m_total += empties;
        }
        return S_OK;
    }

    std::uint64_t total() const { return m_total; }
    const std::vector<TextKey>& table() const { return m_table; }
    // Appends the columns, one after another, to `out` (room for total() bytes).
    void copy_columns(std::uint8_t* out) const {
        for (const Run& column : m_columns) {
            if (column.size())
                std::memcpy(out, column.data(), column.size());
            out += column.size();
        }
    }

  private:
    // The number of a shared text: the next one the first time it is met.
    std::uint32_t number_of(const TextKey& key) {
        auto [at, added] = m_numbers.try_emplace(key, std::uint32_t(m_table.size()));
        if (added)
            m_table.push_back(key);
        return at->second;
    }

    BandOrder m_order;
    std::vector<Run> m_columns;
    TextNumbers m_numbers;
    std::vector<TextKey> m_table;
    std::uint64_t m_total = 0;
    HRESULT m_status = S_OK;
};

// Bands of rows of at least min_elements_per_piece elements each; one for a small grid.
std::size_t band_count(std::uint32_t rows, std::uint32_t columns) {
    const std::uint64_t elements = std::uint64_t(rows) * columns;
    if (elements < pieces_threshold)
        return 1;
    const std::size_t rows_per_band = (min_elements_per_piece + columns - 1) / columns;
    return parallel::piece_count(rows, rows_per_band);
}

// The array's presence, its two dimensions (rows first) indexed from 1, and whether a table of
// texts follows.
void array_header(WireWriter& writer, std::uint32_t rows, std::uint32_t columns, bool with_table) {
    writer.u8(with_table ? 2 : 1);
    writer.u16(2);
    writer.i32(1);
    writer.u32(rows);
    writer.i32(1);
    writer.u32(columns);
}

// The array's header and its table of shared texts, then room for the elements' `total` bytes
// (null when there are none); E_OUTOFMEMORY, with nothing written, when the frame would be too
// large.
HRESULT write_head(WireWriter& writer, std::uint32_t rows, std::uint32_t columns,
                   const std::vector<TextKey>& table, std::uint64_t total, std::uint8_t*& room) {
    std::uint64_t table_bytes = table.empty() ? 0 : k_length_bytes;
    for (const TextKey& key : table)
        table_bytes += k_length_bytes + 2 * std::uint64_t(key.length);
    if (total + table_bytes > max_frame_body)
        return E_OUTOFMEMORY;
    writer.reserve_more(std::size_t(table_bytes + total) + frame_tail_room);
    array_header(writer, rows, columns, !table.empty());
    if (!table.empty()) {
        writer.u32(std::uint32_t(table.size()));
        for (const TextKey& key : table) {
            writer.u32(std::uint32_t(2 * key.length));
            writer.raw(key.characters, 2 * key.length); // nothing for an empty text
        }
    }
    room = total ? writer.append(std::size_t(total)) : nullptr;
    return S_OK;
}

// S_FALSE, with nothing written, when the grid is better written in two passes.
HRESULT encode_in_one_visit(WireWriter& writer, IVariantGrid& grid, std::uint32_t rows,
                            std::uint32_t columns) {
    OneVisit one(rows, columns);
    grid.visit(0, rows, one);
    if (HRESULT hr = one.finish(); hr != S_OK)
        return hr;
    std::uint8_t* room = nullptr;
    if (HRESULT hr = write_head(writer, rows, columns, one.table(), one.total(), room); FAILED(hr))
        return hr;
    if (room)
        one.copy_columns(room);
    return S_OK;
}

HRESULT encode_in_two_passes(WireWriter& writer, IVariantGrid& grid, std::uint32_t rows,
                             std::uint32_t columns, std::size_t bands) {
    std::vector<Measure> measures;
    measures.reserve(bands);
    for (std::size_t band = 0; band < bands; ++band)
        measures.emplace_back(std::uint32_t(parallel::piece_begin(rows, bands, band)),
                              std::uint32_t(parallel::piece_begin(rows, bands, band + 1)), columns);
    std::vector<HRESULT> results(bands, S_OK);
    parallel::for_each_piece(rows, bands,
                             [&grid, measures = measures.data(), results = results.data()](
                                 std::size_t band, std::size_t begin, std::size_t end) {
                                 try {
                                     grid.visit(std::uint32_t(begin), std::uint32_t(end), measures[band]);
                                     results[band] = measures[band].finish();
                                 } catch (const std::bad_alloc&) {
                                     results[band] = E_OUTOFMEMORY;
                                 }
                             });
    for (HRESULT hr : results)
        if (FAILED(hr))
            return hr;

    // The shared texts numbered in the order the bands met them; the columns' runs laid out in
    // the array's memory order (the rows of the first column, then of the next).
    TextNumbers numbers;
    std::vector<TextKey> table;
    for (const Measure& measure : measures)
        for (const TextKey& key : measure.shared())
            if (numbers.try_emplace(key, std::uint32_t(table.size())).second)
                table.push_back(key);
    std::vector<std::uint64_t> offsets(bands * columns, 0);
    std::uint64_t total = 0;
    for (std::uint32_t column = 0; column < columns; ++column)
        for (std::size_t band = 0; band < bands; ++band) {
            offsets[band * columns + column] = total;
            total += measures[band].bytes()[column];
        }
    std::uint8_t* start = nullptr;
    if (HRESULT hr = write_head(writer, rows, columns, table, total, start); FAILED(hr) || !start)
        return hr;
    parallel::for_each_piece(
        rows, bands,
        [&grid, &numbers, start, columns, offsets = offsets.data(), measures = measures.data(),
         results = results.data()](std::size_t band, std::size_t begin, std::size_t end) {
            try {
                std::vector<std::uint8_t*> starts(columns);
                for (std::uint32_t column = 0; column < columns; ++column)
                    starts[column] = start + offsets[band * columns + column];
                Write write(std::uint32_t(begin), std::uint32_t(end), columns, starts.data(),
                            measures[band].bytes().data(), numbers);
                grid.visit(std::uint32_t(begin), std::uint32_t(end), write);
                results[band] = write.finish();
            } catch (const std::bad_alloc&) {
                results[band] = E_OUTOFMEMORY;
            }
        });
    for (HRESULT hr : results)
        if (FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT encode_elements(WireWriter& writer, IVariantGrid& grid, std::uint32_t rows, std::uint32_t columns) {
    const std::size_t bands = band_count(rows, columns);
    if (bands == 1)
        if (HRESULT hr = encode_in_one_visit(writer, grid, rows, columns); hr != S_FALSE)
            return hr;
    return encode_in_two_passes(writer, grid, rows, columns, bands);
}

} // namespace

HRESULT encode_grid(WireWriter& writer, IVariantGrid& grid) {
    const std::uint32_t rows = grid.rows();
    const std::uint32_t columns = grid.columns();
    if (std::uint64_t(rows) * columns > max_frame_body)
        return E_OUTOFMEMORY;
    writer.u16(VT_ARRAY | VT_VARIANT);
    try {
        if (rows == 0 || columns == 0) {
            array_header(writer, rows, columns, false);
            return S_OK;
        }
        return encode_elements(writer, grid, rows, columns);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace oleauto::remoting
