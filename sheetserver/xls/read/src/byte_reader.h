#pragma once
// A little-endian reader over hostile bytes. Every read checks the length first; a read past the
// end returns zero and makes the reader fail for good (a sticky status, checked once per record).

#include <cstdint>
#include <cstring>
#include <span>

namespace sheetserver::xls {

class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool ok() const { return !m_failed; }
    bool failed() const { return m_failed; }
    std::size_t position() const { return m_position; }
    std::size_t size() const { return m_data.size(); }
    std::size_t remaining() const { return m_data.size() - m_position; }
    bool at_end() const { return m_position >= m_data.size(); }

    // Makes the reader fail, for a value that is in range but impossible.
    void fail() { m_failed = true; }

    bool has(std::size_t count) {
        if (m_failed || count > remaining()) {
            m_failed = true;
            return false;
        }
        return true;
    }
    std::uint8_t u8() { return has(1) ? m_data[m_position++] : 0; }
    std::uint16_t u16() {
        if (!has(2))
            return 0;
        std::uint16_t value = m_data[m_position] | (m_data[m_position + 1] << 8);
        m_position += 2;
        return value;
    }
    std::uint32_t u32() {
        if (!has(4))
            return 0;
        std::uint32_t value =
            std::uint32_t(m_data[m_position]) | (std::uint32_t(m_data[m_position + 1]) << 8) |
            (std::uint32_t(m_data[m_position + 2]) << 16) | (std::uint32_t(m_data[m_position + 3]) << 24);
        m_position += 4;
        return value;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64() {
        std::uint64_t low = u32();
        return low | (std::uint64_t(u32()) << 32);
    }
    double f64() {
        std::uint64_t bits = u64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::span<const std::uint8_t> bytes(std::size_t count) {
        if (!has(count))
            return {};
        auto result = m_data.subspan(m_position, count);
        m_position += count;
        return result;
    }
    void skip(std::size_t count) {
        if (has(count))
            m_position += count;
    }
    void seek(std::size_t position) {
        if (position > m_data.size())
            m_failed = true;
        else
            m_position = position;
    }
    std::span<const std::uint8_t> rest() const { return m_data.subspan(m_position); }
    std::span<const std::uint8_t> data() const { return m_data; }

  private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_position = 0;
    bool m_failed = false;
};

inline std::uint16_t load_u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

} // namespace sheetserver::xls
