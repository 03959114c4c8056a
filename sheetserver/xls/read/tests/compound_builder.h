#pragma once
// Builds small compound files byte by byte, so that tests can break them in chosen places.

#include <xls/format/compound_file.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sheetserver::xls::testing {

using compound::end_of_chain;
using compound::no_stream;

class CompoundBuilder {
  public:
    struct Entry {
        std::u16string name;
        std::uint8_t type = 2; // 2 stream, 5 root
        std::uint32_t left = no_stream, right = no_stream, child = no_stream;
        std::uint32_t start = end_of_chain;
        std::uint32_t size = 0;
    };

    CompoundBuilder();
    // A stream of 4096 bytes or more, in regular sectors; returns its directory index.
    std::size_t add_stream(std::u16string name, std::span<const std::uint8_t> data);
    // A stream under 4096 bytes, in the mini stream.
    std::size_t add_small_stream(std::u16string name, std::span<const std::uint8_t> data);

    // Lays out everything (call once).
    std::vector<std::uint8_t> build();

    // Changes to a built file: an allocation-table entry, a field of a directory entry.
    void set_fat_entry(std::vector<std::uint8_t>& file, std::uint32_t sector, std::uint32_t next) const;
    void set_directory_field(std::vector<std::uint8_t>& file, std::size_t entry, std::size_t offset,
                             std::uint32_t value) const;
    std::uint32_t start_of(std::size_t entry) const { return m_entries[entry].start; }

    std::vector<std::uint32_t>& fat() { return m_fat; }
    std::vector<Entry>& entries() { return m_entries; }
    // Sector n starts at byte (n + 1) * 512 of the built file.
    static std::size_t sector_offset(std::uint32_t sector) { return (std::size_t(sector) + 1) * 512; }

  private:
    std::uint32_t add_chain(std::span<const std::uint8_t> data);

    std::vector<std::array<std::uint8_t, 512>> m_sectors;
    std::vector<std::uint32_t> m_fat;
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_mini_stream;
    std::vector<std::uint32_t> m_mini_fat;
    std::uint32_t m_fat_sector = 0;
    std::uint32_t m_directory_start = 0;
};

} // namespace sheetserver::xls::testing
