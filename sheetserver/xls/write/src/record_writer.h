#pragma once

// Writes BIFF8 records into a stream buffer: a 4-byte header (id, length) and at most 8224 bytes of
// data; longer data goes on in CONTINUE records.

#include "byte_buffer.h"

#include <cstdint>
#include <string_view>

namespace sheetserver::xls {

inline constexpr std::size_t max_record_data = 8224;
inline constexpr std::uint16_t record_continue = 0x003C;

class RecordWriter {
  public:
    explicit RecordWriter(ByteBuffer& stream) : m_stream(stream) {}

    // Starts a record; its data is appended to stream() until end_record().
    void begin_record(std::uint16_t id);
    // Fills in the length, splitting data beyond 8224 bytes into CONTINUE records.
    void end_record();

    // A whole record from ready data.
    void record(std::uint16_t id, const void* data, std::size_t size);
    void empty_record(std::uint16_t id) { record(id, nullptr, 0); }

    ByteBuffer& stream() { return m_stream; }
    std::size_t position() const { return m_stream.size(); }

  private:
    ByteBuffer& m_stream;
    std::size_t m_record_start = 0;
};

// Text in the record's string forms. BIFF8 stores a string either "compressed" (one byte per
// character, for text within U+0000..U+00FF) or as UTF-16LE; a flags byte says which.
bool fits_compressed(std::u16string_view text);
// Flags byte then characters (no length).
void put_string_characters(ByteBuffer& out, std::u16string_view text);
// 8-bit length, flags, characters. Caller keeps the text within 255 characters.
void put_short_string(ByteBuffer& out, std::u16string_view text);
// 16-bit length, flags, characters. Caller keeps the text within 65535 characters.
void put_long_string(ByteBuffer& out, std::u16string_view text);

} // namespace sheetserver::xls
