#pragma once

// A growing little-endian byte buffer for building records and containers.

#include <cstdint>
#include <cstring>
#include <vector>

namespace sheetserver::xls {

class ByteBuffer {
public:
    void reserve(std::size_t n) { m_bytes.reserve(n); }
    std::size_t size() const { return m_bytes.size(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint8_t* data() { return m_bytes.data(); }
    void clear() { m_bytes.clear(); }
    void truncate(std::size_t n) { m_bytes.resize(n); }

    void u8(std::uint8_t v) { m_bytes.push_back(v); }
    void u16(std::uint16_t v) {
        std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        m_bytes.insert(m_bytes.end(), b, b + 2);
    }
    void u32(std::uint32_t v) {
        std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(std::uint32_t(bits));
        u32(std::uint32_t(bits >> 32));
    }
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    void zeros(std::size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }

    // Overwrites bytes already written (used to patch offsets known only later).
    void patch_u16(std::size_t at, std::uint16_t v) {
        m_bytes[at] = std::uint8_t(v);
        m_bytes[at + 1] = std::uint8_t(v >> 8);
    }
    void patch_u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = std::uint8_t(v >> (8 * i));
    }

    std::vector<std::uint8_t> take() { return std::move(m_bytes); }
    const std::vector<std::uint8_t>& view() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace sheetserver::xls
