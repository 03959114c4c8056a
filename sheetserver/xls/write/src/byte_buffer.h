#pragma once

// A growing little-endian byte buffer for building records and containers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sheetserver::xls {

class ByteBuffer {
  public:
    void reserve(std::size_t n) {
        if (n > m_bytes.size())
            m_bytes.resize(n);
    }
    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint8_t* data() { return m_bytes.data(); }
    void clear() { m_size = 0; }
    void truncate(std::size_t n) { m_size = std::min(n, m_size); }

    void u8(std::uint8_t v) { *room(1) = v; }
    void u16(std::uint16_t v) {
        std::uint8_t* p = room(2);
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
    }
    void u32(std::uint32_t v) {
        std::uint8_t* p = room(4);
        for (int i = 0; i < 4; ++i)
            p[i] = std::uint8_t(v >> (8 * i));
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    void bytes(const void* p, std::size_t n) {
        if (n)
            std::memcpy(room(n), p, n);
    }
    // Text within U+0000..U+00FF, one byte per character (the records' compressed form).
    void narrow_characters(const char16_t* text, std::size_t n) {
        std::uint8_t* p = room(n);
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(text[i]);
    }
    // UTF-16LE, two bytes per character.
    void wide_characters(const char16_t* text, std::size_t n) {
        std::uint8_t* p = room(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            p[2 * i] = static_cast<std::uint8_t>(text[i]);
            p[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
        }
    }
    void zeros(std::size_t n) {
        if (n)
            std::memset(room(n), 0, n);
    }

    // Overwrites bytes already written (used to patch offsets known only later).
    void patch_u16(std::size_t at, std::uint16_t v) {
        m_bytes[at] = std::uint8_t(v);
        m_bytes[at + 1] = std::uint8_t(v >> 8);
    }
    void patch_u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = std::uint8_t(v >> (8 * i));
    }

    std::vector<std::uint8_t> take() {
        m_bytes.resize(m_size);
        m_size = 0;
        return std::move(m_bytes);
    }
    std::vector<std::uint8_t> view() const {
        return {m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size)};
    }

  private:
    // Space for n more bytes at the end.
    std::uint8_t* room(std::size_t n) {
        if (m_size + n > m_bytes.size())
            m_bytes.resize(std::max(m_size + n, m_bytes.size() * 2 + 256));
        std::uint8_t* p = m_bytes.data() + m_size;
        m_size += n;
        return p;
    }

    std::vector<std::uint8_t> m_bytes; // sized to the capacity; the first m_size bytes are written
    std::size_t m_size = 0;
};

} // namespace sheetserver::xls
