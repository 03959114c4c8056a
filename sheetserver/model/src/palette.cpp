#include "model/palette.h"

#include <string>

namespace sheetserver::model {

namespace {

// Written as 0xRRGGBB for reading; converted to the server's 0x00BBGGRR below.
constexpr std::array<uint32_t, k_palette_size> k_default_rrggbb{
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, // 8..15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, // 16..23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, // 24..31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, // 32..39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, // 40..47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, // 48..55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, // 56..63
};

constexpr std::array<Rgb, k_palette_size> make_default() {
    std::array<Rgb, k_palette_size> out{};
    for (size_t i = 0; i < k_palette_size; ++i) {
        uint32_t v = k_default_rrggbb[i];
        out[i] = rgb(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    }
    return out;
}

constexpr std::array<Rgb, k_palette_size> k_default = make_default();

} // namespace

const std::array<Rgb, k_palette_size>& default_palette_colours() {
    return k_default;
}

Palette::Palette() : m_entries(k_default) {}

Result<Rgb> Palette::colour(int index) const {
    if (index >= 0 && index < k_first_palette_index)
        return k_default[size_t(index)]; // the fixed colours equal the first eight defaults
    if (index >= k_first_palette_index && index <= k_last_palette_index)
        return m_entries[size_t(index - k_first_palette_index)];
    if (index == k_automatic_foreground)
        return rgb(0, 0, 0);
    if (index == k_automatic_background)
        return rgb(255, 255, 255);
    return Error{"the palette has no colour index " + std::to_string(index) + " (0 to 65)"};
}

Status Palette::set_colour(int index, Rgb colour) {
    if (index < k_first_palette_index || index > k_last_palette_index)
        return Error{"palette entry " + std::to_string(index) + " cannot be changed (8 to 63 can)"};
    m_entries[size_t(index - k_first_palette_index)] = colour & 0xFFFFFF;
    return {};
}

void Palette::reset() {
    m_entries = k_default;
}

bool Palette::is_default() const {
    return m_entries == k_default;
}

uint8_t Palette::nearest(Rgb colour) const {
    auto channel = [](Rgb c, int shift) { return int32_t((c >> shift) & 0xFF); };
    int64_t best_distance = INT64_MAX;
    size_t best = 0;
    for (size_t i = 0; i < k_palette_size; ++i) {
        int64_t distance = 0;
        for (int shift : {0, 8, 16}) {
            int64_t d = channel(colour, shift) - channel(m_entries[i], shift);
            distance += d * d;
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return uint8_t(best + k_first_palette_index);
}

} // namespace sheetserver::model
