#include "biff_records.h"

#include <algorithm>

namespace sheetserver::xls {

bool is_bof(std::uint16_t type) {
    return type == record_type::bof || type == record_type::bof2 || type == record_type::bof3 ||
           type == record_type::bof4;
}

Result<bool> RecordReader::next(Record& record) {
    if (m_position + 4 > m_stream.size()) {
        if (m_position < m_stream.size() && std::all_of(m_stream.begin() + m_position, m_stream.end(),
                                                        [](std::uint8_t b) { return b == 0; }))
            m_position = m_stream.size(); // padding at the end of the stream
        if (m_position >= m_stream.size())
            return false;
        return corrupt("the record at byte " + std::to_string(m_position) + " of the workbook stream is truncated");
    }
    record.offset = m_position;
    record.type = load_u16(m_stream.data() + m_position);
    std::size_t length = load_u16(m_stream.data() + m_position + 2);
    if (m_position + 4 + length > m_stream.size())
        return corrupt("the record 0x" + [&] {
            char text[8];
            std::snprintf(text, sizeof text, "%04X", record.type);
            return std::string(text);
        }() + " at byte " + std::to_string(m_position) + " declares " + std::to_string(length) +
                       " bytes, more than the workbook stream holds");
    record.body = m_stream.subspan(m_position + 4, length);
    record.boundaries.clear();
    m_position += 4 + length;
    // Join the CONTINUE records that follow.
    bool joined = false;
    while (m_position + 4 <= m_stream.size() && load_u16(m_stream.data() + m_position) == record_type::continue_record &&
           record.type != record_type::continue_record) {
        std::size_t extra = load_u16(m_stream.data() + m_position + 2);
        if (m_position + 4 + extra > m_stream.size())
            return corrupt("a CONTINUE record at byte " + std::to_string(m_position) +
                           " runs past the end of the workbook stream");
        if (!joined) {
            m_joined.assign(record.body.begin(), record.body.end());
            joined = true;
        }
        record.boundaries.push_back(m_joined.size());
        m_joined.insert(m_joined.end(), m_stream.begin() + m_position + 4, m_stream.begin() + m_position + 4 + extra);
        m_position += 4 + extra;
    }
    if (joined)
        record.body = m_joined;
    return true;
}

bool BodyReader::at_boundary() const {
    return std::binary_search(m_boundaries.begin(), m_boundaries.end(), position());
}

std::size_t BodyReader::until_boundary() const {
    auto next = std::upper_bound(m_boundaries.begin(), m_boundaries.end(), position());
    return (next == m_boundaries.end() ? size() : *next) - position();
}

std::u16string read_unicode_characters(BodyReader& reader, std::uint32_t count, std::vector<StringRun>* runs) {
    std::uint8_t options = reader.u8();
    const bool rich = options & 0x08;
    const bool phonetic = options & 0x04;
    std::uint32_t run_count = rich ? reader.u16() : 0;
    std::uint32_t phonetic_size = phonetic ? reader.u32() : 0;
    bool wide = options & 0x01;
    std::u16string text;
    text.reserve(std::min<std::size_t>(count, reader.remaining()));
    while (text.size() < count && reader.ok()) {
        if (reader.at_boundary())
            wide = reader.u8() & 0x01; // a continuation restarts with its own option byte
        std::size_t room = reader.until_boundary() / (wide ? 2 : 1);
        if (room == 0) {
            reader.fail();
            break;
        }
        std::size_t take = std::min<std::size_t>(room, count - text.size());
        for (std::size_t i = 0; i < take; ++i)
            text.push_back(wide ? char16_t(reader.u16()) : char16_t(reader.u8()));
    }
    if (runs && reader.ok()) {
        runs->clear();
        for (std::uint32_t i = 0; i < run_count && reader.remaining() >= 4; ++i) {
            StringRun run;
            run.first_char = reader.u16();
            run.font = reader.u16();
            runs->push_back(run);
        }
    } else {
        reader.skip(std::size_t(run_count) * 4);
    }
    reader.skip(phonetic_size);
    return text;
}

std::u16string read_unicode_string(BodyReader& reader, CountSize count_size, std::vector<StringRun>* runs) {
    std::uint32_t count = count_size == CountSize::One ? reader.u8() : reader.u16();
    if (count == 0 && reader.remaining() == 0)
        return {}; // some writers omit the option byte of an empty string
    return read_unicode_characters(reader, count, runs);
}

std::string read_byte_string(ByteReader& reader, CountSize count_size) {
    std::uint32_t count = count_size == CountSize::One ? reader.u8() : reader.u16();
    auto bytes = reader.bytes(std::min<std::size_t>(count, reader.remaining()));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace sheetserver::xls
