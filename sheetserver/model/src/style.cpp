#include "model/style.h"

#include <functional>

namespace sheetserver::model {

namespace {

void mix(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

size_t hash_line(const BorderLine& line) {
    return size_t(uint16_t(line.style)) << 24 ^ size_t(uint16_t(line.weight)) << 8 ^ line.colour_index;
}

} // namespace

bool is_line_style(int32_t code) {
    switch (code) {
    case int32_t(LineStyle::None):
    case int32_t(LineStyle::Continuous):
    case int32_t(LineStyle::Dash):
    case int32_t(LineStyle::Dot):
    case int32_t(LineStyle::Double):
    case int32_t(LineStyle::DashDot):
    case int32_t(LineStyle::DashDotDot):
    case int32_t(LineStyle::SlantDashDot):
        return true;
    default:
        return false;
    }
}

bool is_border_weight(int32_t code) {
    switch (code) {
    case int32_t(BorderWeight::Hairline):
    case int32_t(BorderWeight::Thin):
    case int32_t(BorderWeight::Medium):
    case int32_t(BorderWeight::Thick):
        return true;
    default:
        return false;
    }
}

uint8_t biff_border_style(const BorderLine& line) {
    const bool heavy = line.weight == BorderWeight::Medium || line.weight == BorderWeight::Thick;
    switch (line.style) {
    case LineStyle::None:
        return 0;
    case LineStyle::Continuous:
        switch (line.weight) {
        case BorderWeight::Hairline:
            return 7;
        case BorderWeight::Thin:
            return 1;
        case BorderWeight::Medium:
            return 2;
        case BorderWeight::Thick:
            return 5;
        }
        return 1;
    case LineStyle::Dash:
        return heavy ? 8 : 3;
    case LineStyle::Dot:
        return 4;
    case LineStyle::Double:
        return 6;
    case LineStyle::DashDot:
        return heavy ? 10 : 9;
    case LineStyle::DashDotDot:
        return heavy ? 12 : 11;
    case LineStyle::SlantDashDot:
        return 13;
    }
    return 1;
}

BorderLine border_line_from_biff(uint8_t biff_style, uint8_t colour_index) {
    struct Entry {
        LineStyle style;
        BorderWeight weight;
    };
    static constexpr Entry k_table[14] = {
        {LineStyle::None, BorderWeight::Thin},           // 0 none
        {LineStyle::Continuous, BorderWeight::Thin},     // 1 thin
        {LineStyle::Continuous, BorderWeight::Medium},   // 2 medium
        {LineStyle::Dash, BorderWeight::Thin},           // 3 dashed
        {LineStyle::Dot, BorderWeight::Thin},            // 4 dotted
        {LineStyle::Continuous, BorderWeight::Thick},    // 5 thick
        {LineStyle::Double, BorderWeight::Thick},        // 6 double
        {LineStyle::Continuous, BorderWeight::Hairline}, // 7 hair
        {LineStyle::Dash, BorderWeight::Medium},         // 8 medium dashed
        {LineStyle::DashDot, BorderWeight::Thin},        // 9 thin dash-dot
        {LineStyle::DashDot, BorderWeight::Medium},      // 10 medium dash-dot
        {LineStyle::DashDotDot, BorderWeight::Thin},     // 11 thin dash-dot-dot
        {LineStyle::DashDotDot, BorderWeight::Medium},   // 12 medium dash-dot-dot
        {LineStyle::SlantDashDot, BorderWeight::Medium}, // 13 slanted medium dash-dot
    };
    const Entry& entry = biff_style < 14 ? k_table[biff_style] : k_table[1];
    return {entry.style, entry.weight, colour_index};
}

size_t hash_value(const Font& font) {
    size_t seed = std::hash<std::u16string>{}(font.name);
    mix(seed, font.height_twips);
    mix(seed, size_t(font.bold) | size_t(font.italic) << 1 | size_t(font.strikeout) << 2 |
                  size_t(font.underline) << 3 | size_t(font.script) << 6);
    mix(seed, size_t(font.colour_index) | size_t(font.family) << 8 | size_t(font.charset) << 16);
    return seed;
}

size_t hash_value(const CellStyle& style) {
    size_t seed = size_t(style.font_index) << 16 | style.number_format;
    for (const BorderLine& line : style.borders.lines)
        mix(seed, hash_line(line));
    mix(seed, size_t(style.fill.pattern) | size_t(style.fill.foreground_index) << 8 |
                  size_t(style.fill.background_index) << 16 | size_t(style.fill.has_rgb) << 24);
    mix(seed, style.fill.rgb);
    mix(seed, size_t(style.horizontal) | size_t(style.vertical) << 4 | size_t(style.wrap_text) << 8 |
                  size_t(style.rotation) << 9 | size_t(style.indent) << 17 |
                  size_t(style.shrink_to_fit) << 22 | size_t(style.locked) << 23 |
                  size_t(style.formula_hidden) << 24);
    return seed;
}

} // namespace sheetserver::model
