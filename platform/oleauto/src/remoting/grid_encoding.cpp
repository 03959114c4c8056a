#include "grid_encoding.h"

#include "plain_variant.h"
#include "variant_array_pieces.h"

#include "parallel/pieces.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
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

// Where the elements of one band of rows stand: their order is checked as they come (each column
// in rows ascending, within the band), which both passes rely on.
class BandOrder {
  public:
    BandOrder(std::uint32_t begin, std::uint32_t end, std::uint32_t columns)
        : m_begin(begin), m_end(end), m_next_row(columns, begin) {}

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
    std::uint32_t begin() const { return m_begin; }

  private:
    std::uint32_t m_begin;
    std::uint32_t m_end;
    std::vector<std::uint32_t> m_next_row;
};

// Pass 1: the wire bytes of each column of a band, and its shared texts in the order met.
class Measure final : public GridVisitor {
  public:
    Measure(std::uint32_t begin, std::uint32_t end, std::uint32_t columns)
        : m_order(begin, end, columns), m_bytes(columns, 0) {}

    void element(std::uint32_t row, std::uint32_t column, const GridElement& value) override {
        if (FAILED(m_status))
            return;
        std::uint32_t empties = 0;
        if (!m_order.take(row, column, empties)) {
            m_status = E_UNEXPECTED;
            return;
        }
        std::uint64_t size = wire_size(value);
        if (size == 0) {
            m_status = DISP_E_BADVARTYPE;
            return;
        }
        if (value.vt == VT_BSTR && 2 * std::uint64_t(value.text.size()) > k_max_text_bytes) {
            m_status = E_OUTOFMEMORY;
            return;
        }
        m_bytes[column] += empties * k_type_bytes + size;
        if (value.vt == VT_BSTR && value.shared) {
            TextKey key{value.text.data(), value.text.size()};
            if (m_seen.insert(key).second)
                m_shared.push_back(key);
        }
    }

    // Counts the empty rows after each column's last element; the measure is then complete.
    HRESULT finish() {
        for (std::size_t column = 0; column < m_bytes.size(); ++column)
            m_bytes[column] += std::uint64_t(m_order.empties_after(std::uint32_t(column))) * k_type_bytes;
        return m_status;
    }
    const std::vector<std::uint64_t>& bytes() const { return m_bytes; }
    const std::vector<TextKey>& shared() const { return m_shared; }

  private:
    BandOrder m_order;
    std::vector<std::uint64_t> m_bytes;
    std::unordered_set<TextKey, TextKeyHash> m_seen;
    std::vector<TextKey> m_shared;
    HRESULT m_status = S_OK;
};

using TextNumbers = std::unordered_map<TextKey, std::uint32_t, TextKeyHash>;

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

    void element(std::uint32_t row, std::uint32_t column, const GridElement& value) override {
        if (FAILED(m_status))
            return;
        std::uint32_t empties = 0;
        std::uint64_t size = wire_size(value);
        if (!m_order.take(row, column, empties) || size == 0 ||
            std::uint64_t(m_ends[column] - m_at[column]) < empties * k_type_bytes + size) {
            m_status = E_UNEXPECTED;
            return;
        }
        std::uint8_t* out = m_at[column];
        if (empties) {
            std::memset(out, 0, empties * k_type_bytes); // VT_EMPTY is a type of 0 and nothing more
            out += empties * k_type_bytes;
        }
        m_at[column] = write(out, value);
        if (!m_at[column])
            m_status = E_UNEXPECTED;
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
    // Writes the element (its type checked by wire_size) at `out`; null for a shared text that
    // the first pass did not meet.
    std::uint8_t* write(std::uint8_t* out, const GridElement& value) const {
        if (value.vt == VT_BSTR && value.shared) {
            auto found = m_numbers.find(TextKey{value.text.data(), value.text.size()});
            if (found == m_numbers.end())
                return nullptr;
            std::memcpy(out, &text_reference_type, k_type_bytes);
            std::memcpy(out + k_type_bytes, &found->second, sizeof found->second);
            return out + k_type_bytes + sizeof found->second;
        }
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

    BandOrder m_order;
    const TextNumbers& m_numbers;
    std::vector<std::uint8_t*> m_at;
    std::vector<std::uint8_t*> m_ends;
    HRESULT m_status = S_OK;
};

// The elements a visit gave, kept so that a grid of one band is visited once for both passes:
// the visit (the cells read and converted) costs more than keeping its few elements.
class Recording final : public GridVisitor {
  public:
    void element(std::uint32_t row, std::uint32_t column, const GridElement& value) override {
        m_given.push_back({row, column, value});
    }
    void replay(GridVisitor& visitor) const {
        for (const Given& given : m_given)
            visitor.element(given.row, given.column, given.value);
    }

  private:
    struct Given {
        std::uint32_t row;
        std::uint32_t column;
        GridElement value;
    };
    std::vector<Given> m_given;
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

HRESULT encode_elements(WireWriter& writer, IVariantGrid& grid, std::uint32_t rows, std::uint32_t columns) {
    const std::size_t bands = band_count(rows, columns);
    std::vector<Measure> measures;
    measures.reserve(bands);
    for (std::size_t band = 0; band < bands; ++band)
        measures.emplace_back(std::uint32_t(parallel::piece_begin(rows, bands, band)),
                              std::uint32_t(parallel::piece_begin(rows, bands, band + 1)), columns);
    std::vector<HRESULT> results(bands, S_OK);
    Recording recording;
    if (bands == 1)
        grid.visit(0, rows, recording);
    auto visit_band = [&grid, recorded = bands == 1 ? &recording : nullptr](
                          std::size_t begin, std::size_t end, GridVisitor& visitor) {
        if (recorded)
            recorded->replay(visitor);
        else
            grid.visit(std::uint32_t(begin), std::uint32_t(end), visitor);
    };
    parallel::for_each_piece(rows, bands,
                             [visit_band, measures = measures.data(), results = results.data()](
                                 std::size_t band, std::size_t begin, std::size_t end) {
                                 try {
                                     visit_band(begin, end, measures[band]);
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
    if (total == 0)
        return S_OK;
    std::uint8_t* start = writer.append(std::size_t(total));
    parallel::for_each_piece(
        rows, bands,
        [visit_band, &numbers, start, columns, offsets = offsets.data(), measures = measures.data(),
         results = results.data()](std::size_t band, std::size_t begin, std::size_t end) {
            try {
                std::vector<std::uint8_t*> starts(columns);
                for (std::uint32_t column = 0; column < columns; ++column)
                    starts[column] = start + offsets[band * columns + column];
                Write write(std::uint32_t(begin), std::uint32_t(end), columns, starts.data(),
                            measures[band].bytes().data(), numbers);
                visit_band(begin, end, write);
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
