// Byte-level writer and reader of the wire format: little-endian integers, raw byte runs.
//
// The reader treats its bytes as hostile: every read checks the remaining length first and fails
// (returns false) instead of reading past the end; nothing it returns points outside its span.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace oleauto::remoting {

static_assert(std::endian::native == std::endian::little,
              "the wire format is little-endian and is copied as raw memory");

// A frame is at most this long (its body, after the 4-byte length).
constexpr std::size_t max_frame_body = std::size_t(1) << 30;
// What one message may allocate once decoded. Array elements take more room in memory than on the
// wire (an empty variant is 2 bytes there and 24 here), so the wire size alone does not bound it.
// A whole sheet of 65536 x 256 variants with short texts fits well inside.
constexpr std::size_t max_decoded_bytes = std::size_t(2) << 30;

// Allocates like std::allocator but leaves new bytes uninitialised: the writer fills every byte it
// adds right away (a large array's pieces fill theirs on their own threads), so zeroing them first
// would only cost a pass over the frame, on one thread.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The bytes of a frame as written: the 4-byte length, then the body.
using FrameBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

class WireWriter {
  public:
    // Starts a frame: 4 bytes for the length, filled in by the channel when it is sent.
    WireWriter() {
        m_bytes.reserve(64);
        m_bytes.resize(4);
    }
    // The same, writing into the storage of an earlier frame (its bytes are forgotten).
    explicit WireWriter(FrameBytes storage) : m_bytes(std::move(storage)) {
        m_bytes.clear();
        m_bytes.reserve(64);
        m_bytes.resize(4);
    }

    void u8(std::uint8_t v) { raw(&v, sizeof v); }
    void u16(std::uint16_t v) { raw(&v, sizeof v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void u64(std::uint64_t v) { raw(&v, sizeof v); }
    void raw(const void* data, std::size_t size) {
        if (size == 0)
            return;
        std::size_t at = m_bytes.size();
        m_bytes.resize(at + size);
        std::memcpy(m_bytes.data() + at, data, size);
    }
    // Makes room for `size` more bytes at once, so that a large message is not copied as it grows.
    void reserve_more(std::size_t size) { m_bytes.reserve(m_bytes.size() + size); }
    // Grows the frame by `size` bytes and returns where they start, for the caller to fill; valid
    // until the next write.
    std::uint8_t* append(std::size_t size) {
        std::size_t at = m_bytes.size();
        m_bytes.resize(at + size);
        return m_bytes.data() + at;
    }
    std::size_t body_size() const { return m_bytes.size() - 4; }
    FrameBytes& frame() { return m_bytes; }
    // Gives up the frame's storage, for a later writer; the writer is then empty.
    FrameBytes release_storage() { return std::move(m_bytes); }
    // Forgets everything written after the length.
    void restart() { m_bytes.erase(m_bytes.begin() + 4, m_bytes.end()); }

  private:
    FrameBytes m_bytes;
};

class WireReader {
  public:
    WireReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t remaining() const { return m_size - m_at; }
    // Takes `size` bytes from the message's allocation allowance; false when that would pass it.
    [[nodiscard]] bool reserve_memory(std::uint64_t size) {
        if (size > max_decoded_bytes - m_reserved)
            return false;
        m_reserved += size;
        return true;
    }
    bool at_end() const { return m_at == m_size; }
    // Where the next read starts, for a reader of a part of these bytes.
    const std::uint8_t* position() const { return m_data + m_at; }

    [[nodiscard]] bool u8(std::uint8_t& v) { return fixed(v); }
    [[nodiscard]] bool u16(std::uint16_t& v) { return fixed(v); }
    [[nodiscard]] bool u32(std::uint32_t& v) { return fixed(v); }
    [[nodiscard]] bool i32(std::int32_t& v) { return fixed(v); }
    [[nodiscard]] bool u64(std::uint64_t& v) { return fixed(v); }
    // Points `out` at the next `size` bytes and moves past them.
    [[nodiscard]] bool bytes(std::size_t size, const std::uint8_t*& out) {
        if (size > remaining())
            return false;
        out = m_data + m_at;
        m_at += size;
        return true;
    }

  private:
    template <typename T> bool fixed(T& v) {
        if (sizeof(T) > remaining())
            return false;
        std::memcpy(&v, m_data + m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }

    std::size_t m_reserved = 0;
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace oleauto::remoting
