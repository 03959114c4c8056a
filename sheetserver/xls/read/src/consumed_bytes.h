#pragma once
// The pages of a large workbook stream that the reader has read for the last time, given back to
// the system as it goes: the shared strings once decoded, a sheet's cell records once loaded into
// the sheet. Without this the whole file stays resident beside the sheet it becomes, which is
// most of the reader's peak on a large file.
//
// Only bytes that no later step reads are given back: the reader passes ranges it has consumed,
// and nothing at or after `keep_from` (where the first sheet still to be read starts) is touched.
// A page given back reads as zeros; the stream is the reader's own (the file's buffer or a copy).

#include <cstddef>
#include <cstdint>
#include <span>

namespace sheetserver::xls {

class ConsumedBytes {
  public:
    // Gives back nothing.
    ConsumedBytes() = default;
    // For a stream smaller than k_min_stream_size, gives back nothing: a few pages are not worth
    // the calls.
    ConsumedBytes(std::span<std::uint8_t> stream, std::size_t keep_from);

    // Gives back the whole pages inside [from, to) of the stream, below keep_from. Any thread may
    // call it for ranges of its own.
    void release(std::size_t from, std::size_t to) const;
    bool active() const { return m_base != nullptr; }

    static constexpr std::size_t k_min_stream_size = std::size_t(4) << 20;
    // What a loader consumes between two calls (fewer calls, each dropping more pages).
    static constexpr std::size_t k_release_step = std::size_t(256) << 10;

  private:
    std::uint8_t* m_base = nullptr;
    std::size_t m_keep_from = 0;
};

} // namespace sheetserver::xls
