// What a cell looks like: font, number format, borders, fill, alignment, protection.
//
// Cells do not hold a CellStyle; they hold an index into the workbook's StyleTable, which keeps
// one copy of each distinct style. A CellStyle in turn refers to a font of the FontTable and a
// number format of the NumberFormatTable by index. Colours are palette indexes (see palette.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sheetserver::model {

enum class Underline : uint8_t { None, Single, Double, SingleAccounting, DoubleAccounting };
enum class Script : uint8_t { None, Superscript, Subscript };

struct Font {
    std::u16string name = u"Arial";
    uint16_t height_twips = 200; // 1/20 point: 200 is 10 pt
    bool bold = false;
    bool italic = false;
    Underline underline = Underline::None;
    bool strikeout = false;
    uint8_t colour_index = 64; // palette index; 64 automatic
    Script script = Script::None;
    uint8_t family = 0;  // as the .xls format stores it (0 none, 1 roman, 2 swiss, ...)
    uint8_t charset = 0; // as the .xls format stores it (0 ANSI, 204 Cyrillic, ...)

    double size_points() const { return height_twips / 20.0; }
    friend bool operator==(const Font&, const Font&) = default;
};

// Borders.
//
// A line is kept as the server's two properties, so that each can be set and read back on its own:
//   style:  the server's LineStyle codes (continuous 1, dash -4115, dot -4118, double -4119,
//           dash-dot 4, dash-dot-dot 5, slant-dash-dot 13, none -4142);
//   weight: the server's Weight codes (hairline 1, thin 2, medium -4138, thick 4).
// A line with style None draws nothing whatever its weight. biff_border_style() and
// border_line_from_biff() map a line to and from the 14 line styles of the .xls format.
enum class LineStyle : int16_t {
    None = -4142,
    Continuous = 1,
    Dash = -4115,
    Dot = -4118,
    Double = -4119,
    DashDot = 4,
    DashDotDot = 5,
    SlantDashDot = 13,
};
enum class BorderWeight : int16_t { Hairline = 1, Thin = 2, Medium = -4138, Thick = 4 };

// Whether a number is one of the codes above.
bool is_line_style(int32_t code);
bool is_border_weight(int32_t code);

struct BorderLine {
    LineStyle style = LineStyle::None;
    BorderWeight weight = BorderWeight::Thin;
    uint8_t colour_index = 64; // palette index; 64 automatic

    bool is_drawn() const { return style != LineStyle::None; }
    friend bool operator==(const BorderLine&, const BorderLine&) = default;
};

// The .xls line style (0 none, 1 thin, 2 medium, 3 dashed, 4 dotted, 5 thick, 6 double, 7 hair,
// 8 medium dashed, 9 thin dash-dot, 10 medium dash-dot, 11 thin dash-dot-dot,
// 12 medium dash-dot-dot, 13 slanted medium dash-dot) that draws this line as the server does:
// continuous by weight hair/thin/medium/thick -> 7/1/2/5; dash thin or hair -> 3, medium or thick
// -> 8; dot -> 4; double -> 6; dash-dot -> 9/10 and dash-dot-dot -> 11/12 by thin/medium;
// slant-dash-dot -> 13.
uint8_t biff_border_style(const BorderLine& line);
// The line a .xls line style stands for (an unknown code reads as a thin continuous line, which is
// how readers of the format draw it), with the given colour.
BorderLine border_line_from_biff(uint8_t biff_style, uint8_t colour_index);

enum class BorderEdge : uint8_t { Left, Right, Top, Bottom, DiagonalDown, DiagonalUp };
inline constexpr size_t k_border_edge_count = 6;

// The .xls format keeps one line style and colour for both diagonals (with a flag for each); a
// writer takes the down diagonal's line when both are drawn and they differ.
struct Borders {
    std::array<BorderLine, k_border_edge_count> lines{};

    BorderLine& operator[](BorderEdge edge) { return lines[static_cast<size_t>(edge)]; }
    const BorderLine& operator[](BorderEdge edge) const { return lines[static_cast<size_t>(edge)]; }
    friend bool operator==(const Borders&, const Borders&) = default;
};

// Fill patterns with the .xls format's numbers: 0 none, 1 solid, 2..18 the hatches and shades.
inline constexpr uint8_t k_fill_none = 0;
inline constexpr uint8_t k_fill_solid = 1;
inline constexpr uint8_t k_max_fill_pattern = 18;

struct Fill {
    uint8_t pattern = k_fill_none;
    uint8_t foreground_index = 64; // palette index of the pattern colour (a solid fill's colour)
    uint8_t background_index = 65; // palette index behind the pattern
    // Set when the colour was given as RGB (Interior.Color): the exact colour asked for, while
    // foreground_index holds the nearest palette entry, which is what the .xls format stores.
    bool has_rgb = false;
    uint32_t rgb = 0; // 0x00BBGGRR

    friend bool operator==(const Fill&, const Fill&) = default;
};

// The .xls format's numbers.
enum class HorizontalAlignment : uint8_t {
    General = 0,
    Left = 1,
    Centre = 2,
    Right = 3,
    Fill = 4,
    Justify = 5,
    CentreAcrossSelection = 6,
    Distributed = 7,
};
enum class VerticalAlignment : uint8_t { Top = 0, Centre = 1, Bottom = 2, Justify = 3, Distributed = 4 };

// Text rotation as the .xls format stores it: 0..90 degrees upward, 91..180 downward (90 + degrees
// down), 255 letters stacked vertically.
inline constexpr uint8_t k_rotation_stacked = 255;
inline constexpr uint8_t k_max_indent = 15;

struct CellStyle {
    uint16_t font_index = 0;    // into FontTable; 0 is the workbook's default font
    uint16_t number_format = 0; // id in NumberFormatTable; 0 General
    Borders borders;
    Fill fill;
    HorizontalAlignment horizontal = HorizontalAlignment::General;
    VerticalAlignment vertical = VerticalAlignment::Bottom;
    bool wrap_text = false;
    uint8_t rotation = 0;
    uint8_t indent = 0; // 0..15
    bool shrink_to_fit = false;
    bool locked = true;
    bool formula_hidden = false;

    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

size_t hash_value(const Font& font);
size_t hash_value(const CellStyle& style);

} // namespace sheetserver::model
