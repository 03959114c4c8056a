// The workbook's colour palette.
//
// Colours are RGB values laid out as the server's colour numbers: 0x00BBGGRR (red in the low byte).
// The palette has 56 modifiable entries at the indexes 8..63 (the indexes the .xls format stores;
// the server's ColorIndex n is palette index n + 7). Index 64 is the system foreground ("automatic"
// for fonts and borders), 65 the system background (automatic fill). 0..7 are the fixed colours
// black, white, red, green, blue, yellow, magenta, cyan.
//
//     Palette palette;                          // the default palette
//     uint8_t index = palette.nearest(0x0000FF); // pure red -> 10
#pragma once

#include "model/result.h"

#include <array>
#include <cstdint>

namespace sheetserver::model {

using Rgb = uint32_t; // 0x00BBGGRR

inline constexpr uint8_t k_first_palette_index = 8;
inline constexpr uint8_t k_last_palette_index = 63;
inline constexpr size_t k_palette_size = 56;
inline constexpr uint8_t k_automatic_foreground = 64;
inline constexpr uint8_t k_automatic_background = 65;

inline constexpr Rgb rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return Rgb(red) | Rgb(green) << 8 | Rgb(blue) << 16;
}

// The default 56 colours, entry 0 being palette index 8.
const std::array<Rgb, k_palette_size>& default_palette_colours();

class Palette {
  public:
    Palette(); // the default palette

    // The colour of a palette index 0..63; 64 gives black (automatic foreground), 65 white.
    // Fails for any other index.
    Result<Rgb> colour(int index) const;
    // Changes entry 8..63; fails for any other index.
    Status set_colour(int index, Rgb colour);
    void reset();
    bool is_default() const;

    // The palette index (8..63) whose colour is nearest to the given one (squared distance in
    // RGB); of equally near entries the lowest index.
    uint8_t nearest(Rgb colour) const;

    const std::array<Rgb, k_palette_size>& entries() const { return m_entries; }
    friend bool operator==(const Palette&, const Palette&) = default;

  private:
    std::array<Rgb, k_palette_size> m_entries;
};

} // namespace sheetserver::model
