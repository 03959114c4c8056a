#include "compound_file.h"

#include "byte_buffer.h"
#include "xls/format/compound_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sheetserver::xls {

namespace {

using namespace compound;

// Version 3 of the container: 512-byte sectors, the header's size.
constexpr std::uint32_t sector_size = header_size;
constexpr std::uint32_t k_entries_per_fat_sector = sector_size / 4;
constexpr std::uint32_t k_entries_per_directory_sector = sector_size / directory_entry_size;

std::uint64_t sectors_for(std::uint64_t bytes) {
    return (bytes + sector_size - 1) / sector_size;
}

// Directory siblings are ordered by name length first, then by the upper-cased names.
bool directory_name_less(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i]))
            return upper(a[i]) < upper(b[i]);
    }
    return false;
}

struct TreeNode {
    std::uint32_t left = no_stream;
    std::uint32_t right = no_stream;
    std::uint8_t colour = colour_black;
};

// Builds a balanced search tree over sorted[first, last) and returns its root's directory id.
// Nodes on the deepest level are red, which keeps every path's black count equal.
std::uint32_t build_tree(const std::vector<std::uint32_t>& sorted, std::size_t first, std::size_t last,
                         int depth, int deepest, std::vector<TreeNode>& nodes) {
    if (first >= last)
        return no_stream;
    std::size_t middle = first + (last - first) / 2;
    std::uint32_t id = sorted[middle];
    nodes[id].left = build_tree(sorted, first, middle, depth + 1, deepest, nodes);
    nodes[id].right = build_tree(sorted, middle + 1, last, depth + 1, deepest, nodes);
    nodes[id].colour = (depth == deepest && depth > 0) ? colour_red : colour_black;
    return id;
}

int tree_depth(std::size_t count) {
    int depth = -1;
    while (count > 0) {
        count /= 2;
        ++depth;
    }
    return depth;
}

void put_directory_entry(ByteBuffer& out, const std::u16string& name, std::uint8_t type, const TreeNode& node,
                         std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    for (char16_t c : name)
        out.u16(c);
    out.zeros(64 - name.size() * 2);
    out.u16(static_cast<std::uint16_t>(name.empty() ? 0 : (name.size() + 1) * 2));
    out.u8(type);
    out.u8(node.colour);
    out.u32(node.left);
    out.u32(node.right);
    out.u32(child);
    out.zeros(16 + 4 + 8 + 8); // class id, state bits, creation and modification times
    out.u32(start);
    out.u32(size);
    out.u32(0); // high half of the size: zero in 512-byte-sector files
}

void put_empty_directory_entry(ByteBuffer& out) {
    out.zeros(64 + 2 + 1 + 1);
    out.u32(no_stream);
    out.u32(no_stream);
    out.u32(no_stream);
    out.zeros(16 + 4 + 8 + 8 + 4 + 8);
}

} // namespace

std::size_t ContainerStream::size() const {
    std::size_t total = 0;
    for (std::span<const std::uint8_t> piece : pieces)
        total += piece.size();
    return total;
}

std::vector<std::uint8_t> build_compound_file(std::span<const ContainerStream> streams) {
    // Sector numbers of the streams, the directory, the FAT and its extension sectors, in this order.
    std::vector<std::uint64_t> stream_sizes;
    std::uint64_t data_sectors = 0;
    for (const auto& stream : streams) {
        if (stream.name.empty() || stream.name.size() > 31)
            return {};
        std::uint64_t size = std::max<std::uint64_t>(stream.size(), minimum_regular_stream_size);
        if (size > std::numeric_limits<std::uint32_t>::max())
            return {};
        stream_sizes.push_back(size);
        data_sectors += sectors_for(size);
    }
    std::uint64_t entry_count = streams.size() + 1;
    std::uint64_t directory_sectors =
        (entry_count + k_entries_per_directory_sector - 1) / k_entries_per_directory_sector;

    std::uint64_t fat_sectors = 0;
    std::uint64_t difat_sectors = 0;
    for (;;) {
        std::uint64_t total = data_sectors + directory_sectors + fat_sectors + difat_sectors;
        std::uint64_t need_fat = (total + k_entries_per_fat_sector - 1) / k_entries_per_fat_sector;
        std::uint64_t need_difat =
            need_fat > header_fat_sector_entries
                ? (need_fat - header_fat_sector_entries + k_entries_per_fat_sector - 2) /
                      (k_entries_per_fat_sector - 1)
                : 0;
        if (need_fat == fat_sectors && need_difat == difat_sectors)
            break;
        fat_sectors = need_fat;
        difat_sectors = need_difat;
    }
    std::uint64_t total_sectors = data_sectors + directory_sectors + fat_sectors + difat_sectors;
    if (total_sectors >= 0xFFFFFFF0ull)
        return {};

    std::vector<std::uint32_t> fat(fat_sectors * k_entries_per_fat_sector, free_sector);
    std::vector<std::uint32_t> stream_starts;
    std::uint32_t next = 0;
    auto chain = [&](std::uint64_t count) {
        std::uint32_t start = next;
        for (std::uint64_t i = 0; i < count; ++i, ++next)
            fat[next] = (i + 1 == count) ? end_of_chain : next + 1;
        return start;
    };
    for (std::uint64_t size : stream_sizes)
        stream_starts.push_back(chain(sectors_for(size)));
    std::uint32_t directory_start = chain(directory_sectors);
    std::uint32_t fat_start = next;
    for (std::uint64_t i = 0; i < fat_sectors; ++i)
        fat[next++] = fat_sector;
    std::uint32_t difat_start = next;
    for (std::uint64_t i = 0; i < difat_sectors; ++i)
        fat[next++] = difat_sector;

    ByteBuffer out;
    out.reserve((total_sectors + 1) * sector_size);

    // Header.
    out.bytes(signature, sizeof signature);
    out.zeros(16);   // class id
    out.u16(0x003E); // minor version
    out.u16(0x0003); // major version: 512-byte sectors
    out.u16(byte_order_little_endian);
    out.u16(sector_shift_version3);
    out.u16(mini_sector_shift);
    out.zeros(6);
    out.u32(0); // directory sector count: always 0 in version 3
    out.u32(static_cast<std::uint32_t>(fat_sectors));
    out.u32(directory_start);
    out.u32(0); // transaction signature
    out.u32(mini_stream_cutoff);
    out.u32(end_of_chain); // no mini FAT
    out.u32(0);
    out.u32(difat_sectors ? difat_start : end_of_chain);
    out.u32(static_cast<std::uint32_t>(difat_sectors));
    for (std::uint32_t i = 0; i < header_fat_sector_entries; ++i)
        out.u32(i < fat_sectors ? fat_start + i : free_sector);

    // Streams.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        for (std::span<const std::uint8_t> piece : streams[i].pieces)
            out.bytes(piece.data(), piece.size());
        out.zeros(sectors_for(stream_sizes[i]) * sector_size - streams[i].size());
    }

    // Directory: the root, then one entry per stream, all children of the root.
    std::vector<std::uint32_t> sorted;
    for (std::uint32_t i = 0; i < streams.size(); ++i)
        sorted.push_back(i + 1);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
        return directory_name_less(streams[a - 1].name, streams[b - 1].name);
    });
    std::vector<TreeNode> nodes(entry_count);
    std::uint32_t root_child = build_tree(sorted, 0, sorted.size(), 0, tree_depth(sorted.size()), nodes);
    std::size_t directory_begin = out.size();
    put_directory_entry(out, u"Root Entry", entry_root, TreeNode{}, root_child, end_of_chain, 0);
    for (std::size_t i = 0; i < streams.size(); ++i)
        put_directory_entry(out, streams[i].name, entry_stream, nodes[i + 1], no_stream, stream_starts[i],
                            static_cast<std::uint32_t>(stream_sizes[i]));
    while (out.size() - directory_begin < directory_sectors * sector_size)
        put_empty_directory_entry(out);

    // FAT.
    for (std::uint32_t entry : fat)
        out.u32(entry);

    // FAT locations beyond the 109 in the header: 127 per sector, then the next sector's number.
    for (std::uint64_t sector = 0; sector < difat_sectors; ++sector) {
        for (std::uint32_t i = 0; i < k_entries_per_fat_sector - 1; ++i) {
            std::uint64_t index = header_fat_sector_entries + sector * (k_entries_per_fat_sector - 1) + i;
            out.u32(index < fat_sectors ? fat_start + static_cast<std::uint32_t>(index) : free_sector);
        }
        out.u32(sector + 1 < difat_sectors ? difat_start + static_cast<std::uint32_t>(sector) + 1
                                           : end_of_chain);
    }
    return out.take();
}

} // namespace sheetserver::xls
