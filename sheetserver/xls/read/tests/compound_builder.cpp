#include "compound_builder.h"

#include <cstring>

namespace sheetserver::xls::testing {

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

} // namespace

CompoundBuilder::CompoundBuilder() {
    Entry root;
    root.name = u"Root Entry";
    root.type = 5;
    m_entries.push_back(root);
}

std::uint32_t CompoundBuilder::add_chain(std::span<const std::uint8_t> data) {
    if (data.empty())
        return end_of_chain;
    const std::uint32_t start = std::uint32_t(m_sectors.size());
    for (std::size_t at = 0; at < data.size(); at += 512) {
        std::array<std::uint8_t, 512> sector{};
        std::memcpy(sector.data(), data.data() + at, std::min<std::size_t>(512, data.size() - at));
        m_sectors.push_back(sector);
        m_fat.push_back(std::uint32_t(m_sectors.size()));
    }
    m_fat.back() = end_of_chain;
    return start;
}

std::size_t CompoundBuilder::add_stream(std::u16string name, std::span<const std::uint8_t> data) {
    Entry entry;
    entry.name = std::move(name);
    entry.start = add_chain(data);
    entry.size = std::uint32_t(data.size());
    m_entries.push_back(entry);
    return m_entries.size() - 1;
}

std::size_t CompoundBuilder::add_small_stream(std::u16string name, std::span<const std::uint8_t> data) {
    Entry entry;
    entry.name = std::move(name);
    entry.size = std::uint32_t(data.size());
    entry.start = std::uint32_t(m_mini_stream.size() / 64);
    for (std::size_t at = 0; at < data.size(); at += 64) {
        std::uint8_t block[64] = {};
        std::memcpy(block, data.data() + at, std::min<std::size_t>(64, data.size() - at));
        m_mini_stream.insert(m_mini_stream.end(), block, block + 64);
        m_mini_fat.push_back(std::uint32_t(m_mini_stream.size() / 64));
    }
    m_mini_fat.back() = end_of_chain;
    m_entries.push_back(entry);
    return m_entries.size() - 1;
}

std::vector<std::uint8_t> CompoundBuilder::build() {
    // The root's children as a chain through their right links.
    if (m_entries[0].child == no_stream && m_entries.size() > 1) {
        m_entries[0].child = 1;
        for (std::size_t i = 1; i + 1 < m_entries.size(); ++i)
            if (m_entries[i].right == no_stream)
                m_entries[i].right = std::uint32_t(i + 1);
    }
    std::uint32_t mini_fat_start = end_of_chain;
    if (!m_mini_stream.empty()) {
        m_entries[0].start = add_chain(m_mini_stream);
        m_entries[0].size = std::uint32_t(m_mini_stream.size());
        std::vector<std::uint8_t> table(m_mini_fat.size() * 4);
        for (std::size_t i = 0; i < m_mini_fat.size(); ++i)
            put32(table.data() + 4 * i, m_mini_fat[i]);
        mini_fat_start = add_chain(table);
    }
    std::vector<std::uint8_t> directory(((m_entries.size() + 3) / 4) * 512);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::uint8_t* p = directory.data() + 128 * i;
        const Entry& e = m_entries[i];
        for (std::size_t k = 0; k < e.name.size() && k < 31; ++k)
            put16(p + 2 * k, e.name[k]);
        put16(p + 0x40, std::uint16_t((std::min<std::size_t>(e.name.size(), 31) + 1) * 2));
        p[0x42] = e.type;
        p[0x43] = 1;
        put32(p + 0x44, e.left);
        put32(p + 0x48, e.right);
        put32(p + 0x4C, e.child);
        put32(p + 0x74, e.start);
        put32(p + 0x78, e.size);
    }
    for (std::size_t i = m_entries.size(); i < directory.size() / 128; ++i) {
        std::uint8_t* p = directory.data() + 128 * i;
        put32(p + 0x44, no_stream);
        put32(p + 0x48, no_stream);
        put32(p + 0x4C, no_stream);
    }
    const std::uint32_t directory_start = add_chain(directory);
    // The allocation table at the end, 128 entries a sector, in as many sectors as it needs (up
    // to the 109 the header lists: files of up to 7 MB).
    const std::uint32_t fat_sector = std::uint32_t(m_sectors.size());
    std::size_t fat_count = 1;
    while (m_sectors.size() + fat_count > fat_count * 128)
        ++fat_count;
    m_fat_sector = fat_sector;
    m_directory_start = directory_start;
    for (std::size_t k = 0; k < fat_count; ++k) {
        m_sectors.push_back({});
        m_fat.push_back(0xFFFFFFFD);
    }
    for (std::size_t k = 0; k < fat_count; ++k) {
        std::array<std::uint8_t, 512>& table = m_sectors[fat_sector + k];
        for (std::size_t i = 0; i < 128; ++i)
            put32(table.data() + 4 * i, k * 128 + i < m_fat.size() ? m_fat[k * 128 + i] : 0xFFFFFFFF);
    }

    std::vector<std::uint8_t> file(512 + m_sectors.size() * 512, 0);
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    put16(file.data() + 0x18, 0x3E);
    put16(file.data() + 0x1A, 3);
    put16(file.data() + 0x1C, 0xFFFE);
    put16(file.data() + 0x1E, 9);
    put16(file.data() + 0x20, 6);
    put32(file.data() + 0x2C, std::uint32_t(fat_count));
    put32(file.data() + 0x30, directory_start);
    put32(file.data() + 0x38, 4096);
    put32(file.data() + 0x3C, mini_fat_start);
    put32(file.data() + 0x40, m_mini_fat.empty() ? 0 : 1);
    put32(file.data() + 0x44, end_of_chain);
    put32(file.data() + 0x48, 0);
    for (int i = 0; i < 109; ++i)
        put32(file.data() + 0x4C + 4 * i, std::size_t(i) < fat_count ? fat_sector + i : 0xFFFFFFFF);
    for (std::size_t i = 0; i < m_sectors.size(); ++i)
        std::memcpy(file.data() + 512 * (i + 1), m_sectors[i].data(), 512);
    return file;
}

void CompoundBuilder::set_fat_entry(std::vector<std::uint8_t>& file, std::uint32_t sector,
                                    std::uint32_t next) const {
    put32(file.data() + sector_offset(m_fat_sector) + 4 * sector, next);
}

void CompoundBuilder::set_directory_field(std::vector<std::uint8_t>& file, std::size_t entry,
                                          std::size_t offset, std::uint32_t value) const {
    put32(file.data() + sector_offset(m_directory_start) + 128 * entry + offset, value);
}

} // namespace sheetserver::xls::testing
