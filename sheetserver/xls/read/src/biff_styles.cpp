#include "biff_styles.h"

#include "byte_reader.h"

namespace sheetserver::xls {

namespace {

std::uint32_t bits(std::uint32_t value, int first, int count) {
    return (value >> first) & ((1u << count) - 1);
}

// Colour indexes of BIFF3 and BIFF4 are five bits: 24 and 25 stand for the system colours.
std::uint8_t colour_of_five_bits(std::uint32_t index) {
    if (index == 24)
        return model::k_automatic_foreground;
    if (index == 25)
        return model::k_automatic_background;
    return std::uint8_t(index);
}

std::uint8_t colour_of_seven_bits(std::uint32_t index) {
    return index > 65 ? model::k_automatic_foreground : std::uint8_t(index);
}

model::HorizontalAlignment horizontal(std::uint32_t code) {
    return code <= 7 ? model::HorizontalAlignment(code) : model::HorizontalAlignment::General;
}

model::VerticalAlignment vertical(std::uint32_t code) {
    return code <= 4 ? model::VerticalAlignment(code) : model::VerticalAlignment::Bottom;
}

std::uint8_t fill_pattern(std::uint32_t code) {
    return code <= model::k_max_fill_pattern ? std::uint8_t(code) : 1;
}

// BIFF4/5 keep a text orientation instead of an angle.
std::uint8_t rotation_of_orientation(std::uint32_t orientation) {
    switch (orientation) {
    case 1:
        return model::k_rotation_stacked;
    case 2:
        return 90;
    case 3:
        return 180;
    default:
        return 0;
    }
}

} // namespace

void StyleMapper::add_font(const model::Font& font) {
    m_file_fonts.push_back(font);
    if (m_font_indexes.empty()) {
        m_book.fonts().set_default(font); // the first font is the book's default
        m_font_indexes.push_back(0);
        return;
    }
    auto index = m_book.fonts().intern(font);
    m_font_indexes.push_back(index ? index.value() : 0);
}

void StyleMapper::set_last_font_colour(std::uint8_t colour_index) {
    if (m_file_fonts.empty())
        return;
    model::Font font = m_file_fonts.back();
    font.colour_index = colour_index;
    m_file_fonts.back() = font;
    if (m_font_indexes.size() == 1) {
        m_book.fonts().set_default(font);
        return;
    }
    auto index = m_book.fonts().intern(font);
    m_font_indexes.back() = index ? index.value() : 0;
}

std::uint16_t StyleMapper::model_font(std::uint16_t font_number) const {
    std::size_t position = font_number;
    if (m_version >= 5 && font_number > 4)
        position = font_number - 1;
    return position < m_font_indexes.size() ? m_font_indexes[position] : 0;
}

// A file's own formats (ids 164 and up) are interned, so that a code the model knows as built-in
// ("General", "0.00") gets its built-in id and equal looks share one style. A built-in id that the
// file redefines (a locale's currency format) keeps the file's code.
void StyleMapper::define_format(std::uint16_t id, const std::u16string& code) {
    if (code.empty())
        return;
    if (id < model::NumberFormatTable::k_first_custom_id) {
        (void)m_book.number_formats().define(id, code);
        return;
    }
    std::u16string upper;
    for (char16_t c : code)
        upper.push_back(c >= u'a' && c <= u'z' ? char16_t(c - 32) : c);
    auto model_id = upper == u"GENERAL" ? model::Result<std::uint16_t>(std::uint16_t(0))
                                        : m_book.number_formats().intern(code);
    if (model_id)
        m_format_ids.emplace_back(id, model_id.value());
}

std::uint16_t StyleMapper::model_format(std::uint16_t file_id) const {
    for (auto it = m_format_ids.rbegin(); it != m_format_ids.rend(); ++it)
        if (it->first == file_id)
            return it->second;
    return file_id;
}

void StyleMapper::add_indexed_format(const std::u16string& code) {
    auto id =
        code.empty() ? model::Result<std::uint16_t>(std::uint16_t(0)) : m_book.number_formats().intern(code);
    m_indexed_formats.push_back(id ? id.value() : 0);
}

void StyleMapper::add_xf(std::span<const std::uint8_t> body) {
    if (m_xfs.size() >= 0xFFFF)
        return;
    m_xfs.emplace_back(body.begin(), body.end());
    m_xf_styles.push_back(-1);
}

std::uint32_t StyleMapper::make_style_of_xf(std::uint16_t xf) {
    if (xf >= m_xfs.size())
        return 0;
    if (m_xf_styles[xf] < 0) {
        auto style = m_book.styles().intern(decode_xf(m_xfs[xf]));
        m_xf_styles[xf] = style ? style.value() : 0; // a full table: the cell keeps the default style
    }
    return std::uint32_t(m_xf_styles[xf]);
}

model::CellStyle StyleMapper::decode_xf(std::span<const std::uint8_t> body) const {
    model::CellStyle style;
    ByteReader reader(body);
    auto format_id = [&](std::uint16_t index) -> std::uint16_t {
        if (m_version >= 5)
            return model_format(index);
        return index < m_indexed_formats.size() ? m_indexed_formats[index] : 0;
    };
    auto set_border = [&](model::BorderEdge edge, std::uint32_t line, std::uint8_t colour) {
        if (line != 0)
            style.borders[edge] = model::border_line_from_biff(std::uint8_t(line), colour);
    };
    // BIFF5 and later: the protection bits and the alignment byte, laid out alike.
    auto set_protection_and_alignment = [&](std::uint16_t flags, std::uint8_t alignment) {
        style.locked = flags & 1;
        style.formula_hidden = flags & 2;
        style.horizontal = horizontal(bits(alignment, 0, 3));
        style.wrap_text = alignment & 0x08;
        style.vertical = vertical(bits(alignment, 4, 3));
    };
    if (m_version >= 8) {
        style.font_index = model_font(reader.u16());
        style.number_format = format_id(reader.u16());
        const std::uint16_t flags = reader.u16();
        const std::uint8_t alignment = reader.u8();
        const std::uint8_t rotation = reader.u8();
        const std::uint8_t indent = reader.u8();
        reader.skip(1);
        const std::uint32_t border1 = reader.u32();
        const std::uint32_t border2 = reader.u32();
        const std::uint16_t fill = reader.u16();
        if (!reader.ok())
            return {};
        set_protection_and_alignment(flags, alignment);
        style.rotation = rotation <= 180 || rotation == model::k_rotation_stacked ? rotation : 0;
        style.indent = std::uint8_t(std::min<std::uint32_t>(bits(indent, 0, 4), model::k_max_indent));
        style.shrink_to_fit = indent & 0x10;
        set_border(model::BorderEdge::Left, bits(border1, 0, 4), colour_of_seven_bits(bits(border1, 16, 7)));
        set_border(model::BorderEdge::Right, bits(border1, 4, 4), colour_of_seven_bits(bits(border1, 23, 7)));
        set_border(model::BorderEdge::Top, bits(border1, 8, 4), colour_of_seven_bits(bits(border2, 0, 7)));
        set_border(model::BorderEdge::Bottom, bits(border1, 12, 4),
                   colour_of_seven_bits(bits(border2, 7, 7)));
        const std::uint32_t diagonal = bits(border2, 21, 4);
        const std::uint8_t diagonal_colour = colour_of_seven_bits(bits(border2, 14, 7));
        if (border1 & 0x40000000)
            set_border(model::BorderEdge::DiagonalDown, diagonal, diagonal_colour);
        if (border1 & 0x80000000)
            set_border(model::BorderEdge::DiagonalUp, diagonal, diagonal_colour);
        style.fill.pattern = fill_pattern(bits(border2, 26, 6));
        style.fill.foreground_index = colour_of_seven_bits(bits(fill, 0, 7));
        style.fill.background_index = colour_of_seven_bits(bits(fill, 7, 7));
    } else if (m_version == 5) {
        style.font_index = model_font(reader.u16());
        style.number_format = format_id(reader.u16());
        const std::uint16_t flags = reader.u16();
        const std::uint8_t alignment = reader.u8();
        const std::uint8_t orientation = reader.u8();
        const std::uint32_t area = reader.u32();
        const std::uint32_t lines = reader.u32();
        if (!reader.ok())
            return {};
        set_protection_and_alignment(flags, alignment);
        style.rotation = rotation_of_orientation(bits(orientation, 0, 2));
        style.fill.foreground_index = colour_of_seven_bits(bits(area, 0, 7));
        style.fill.background_index = colour_of_seven_bits(bits(area, 7, 7));
        style.fill.pattern = fill_pattern(bits(area, 16, 6));
        set_border(model::BorderEdge::Bottom, bits(area, 22, 3), colour_of_seven_bits(bits(area, 25, 7)));
        set_border(model::BorderEdge::Top, bits(lines, 0, 3), colour_of_seven_bits(bits(lines, 9, 7)));
        set_border(model::BorderEdge::Left, bits(lines, 3, 3), colour_of_seven_bits(bits(lines, 16, 7)));
        set_border(model::BorderEdge::Right, bits(lines, 6, 3), colour_of_seven_bits(bits(lines, 23, 7)));
    } else if (m_version == 3 || m_version == 4) {
        style.font_index = model_font(reader.u8());
        style.number_format = format_id(reader.u8());
        std::uint8_t alignment;
        if (m_version == 4) {
            const std::uint16_t flags = reader.u16();
            alignment = reader.u8();
            reader.skip(1);
            style.locked = flags & 1;
            style.formula_hidden = flags & 2;
            style.vertical = vertical(bits(alignment, 4, 2));
            style.rotation = rotation_of_orientation(bits(alignment, 6, 2));
        } else {
            const std::uint8_t flags = reader.u8();
            reader.skip(1);
            alignment = std::uint8_t(reader.u16() & 0xFF);
            style.locked = flags & 1;
            style.formula_hidden = flags & 2;
        }
        style.horizontal = horizontal(bits(alignment, 0, 3));
        style.wrap_text = alignment & 0x08;
        const std::uint16_t fill = reader.u16();
        const std::uint32_t lines = reader.u32();
        if (!reader.ok())
            return {};
        style.fill.pattern = fill_pattern(bits(fill, 0, 6));
        style.fill.foreground_index = colour_of_five_bits(bits(fill, 6, 5));
        style.fill.background_index = colour_of_five_bits(bits(fill, 11, 5));
        set_border(model::BorderEdge::Top, bits(lines, 0, 3), colour_of_five_bits(bits(lines, 3, 5)));
        set_border(model::BorderEdge::Left, bits(lines, 8, 3), colour_of_five_bits(bits(lines, 11, 5)));
        set_border(model::BorderEdge::Bottom, bits(lines, 16, 3), colour_of_five_bits(bits(lines, 19, 5)));
        set_border(model::BorderEdge::Right, bits(lines, 24, 3), colour_of_five_bits(bits(lines, 27, 5)));
    } else {
        style.font_index = model_font(reader.u8());
        reader.skip(1);
        const std::uint8_t format = reader.u8();
        const std::uint8_t look = reader.u8();
        if (!reader.ok())
            return {};
        style.number_format = format_id(format & 0x3F);
        style.locked = format & 0x40;
        style.formula_hidden = format & 0x80;
        style.horizontal = horizontal(bits(look, 0, 3));
        if (look & 0x08)
            set_border(model::BorderEdge::Left, 1, model::k_automatic_foreground);
        if (look & 0x10)
            set_border(model::BorderEdge::Right, 1, model::k_automatic_foreground);
        if (look & 0x20)
            set_border(model::BorderEdge::Top, 1, model::k_automatic_foreground);
        if (look & 0x40)
            set_border(model::BorderEdge::Bottom, 1, model::k_automatic_foreground);
        if (look & 0x80)
            style.fill.pattern = 17; // the light shading of BIFF2
    }
    if (style.fill.pattern == model::k_fill_none) {
        // Without a pattern the colours show nothing; keep them at the defaults so that equal
        // looks share one style.
        style.fill.foreground_index = model::k_automatic_foreground;
        style.fill.background_index = model::k_automatic_background;
    }
    return style;
}

} // namespace sheetserver::xls
