#include "record_writer.h"

#include <algorithm>
#include <vector>

namespace sheetserver::xls {

void RecordWriter::begin_record(std::uint16_t id) {
    m_record_start = m_stream.size();
    m_stream.u16(id);
    m_stream.u16(0);
}

void RecordWriter::end_record() {
    std::size_t data_size = m_stream.size() - m_record_start - 4;
    if (data_size <= max_record_data) {
        m_stream.patch_u16(m_record_start + 2, static_cast<std::uint16_t>(data_size));
        return;
    }
    // Rare: move the tail out and re-emit it in pieces.
    std::vector<std::uint8_t> data(m_stream.data() + m_record_start + 4, m_stream.data() + m_stream.size());
    std::uint16_t id = static_cast<std::uint16_t>(m_stream.data()[m_record_start] |
                                                  (m_stream.data()[m_record_start + 1] << 8));
    m_stream.truncate(m_record_start);
    record(id, data.data(), data.size());
}

void RecordWriter::record(std::uint16_t id, const void* data, std::size_t size) {
    auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    do {
        std::size_t piece = std::min(size - done, max_record_data);
        m_stream.u16(done == 0 ? id : record_continue);
        m_stream.u16(static_cast<std::uint16_t>(piece));
        if (piece)
            m_stream.bytes(bytes + done, piece);
        done += piece;
    } while (done < size);
}

bool fits_compressed(std::u16string_view text) {
    for (char16_t c : text) {
        if (c > 0xFF)
            return false;
    }
    return true;
}

void put_string_characters(ByteBuffer& out, std::u16string_view text) {
    if (fits_compressed(text)) {
        out.u8(0x00);
        out.narrow_characters(text.data(), text.size());
    } else {
        out.u8(0x01);
        out.wide_characters(text.data(), text.size());
    }
}

void put_short_string(ByteBuffer& out, std::u16string_view text) {
    out.u8(static_cast<std::uint8_t>(text.size()));
    put_string_characters(out, text);
}

void put_long_string(ByteBuffer& out, std::u16string_view text) {
    out.u16(static_cast<std::uint16_t>(text.size()));
    put_string_characters(out, text);
}

} // namespace sheetserver::xls
