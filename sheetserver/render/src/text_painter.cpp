#include "text_painter.h"

#include <text/utf.h>

#include <algorithm>
#include <cmath>

namespace sheetserver::render {

namespace {

// Superscripts and subscripts are drawn smaller and raised or lowered by a part of the font size.
constexpr double k_script_scale = 0.66;
constexpr double k_superscript_rise = 0.35, k_subscript_rise = -0.15;

guint16 channel(model::Rgb rgb, int shift) {
    return guint16((rgb >> shift & 0xFF) * 257);
}

void insert(PangoAttrList* list, PangoAttribute* attribute, unsigned start, unsigned end) {
    attribute->start_index = start;
    attribute->end_index = end;
    pango_attr_list_insert(list, attribute);
}

PangoUnderline pango_underline(model::Underline underline) {
    switch (underline) {
    case model::Underline::None:
        return PANGO_UNDERLINE_NONE;
    case model::Underline::Single:
        return PANGO_UNDERLINE_SINGLE;
    case model::Underline::Double:
        return PANGO_UNDERLINE_DOUBLE;
    // Accounting underlines run lower, under the whole extent of the text.
    case model::Underline::SingleAccounting:
        return PANGO_UNDERLINE_SINGLE_LINE;
    case model::Underline::DoubleAccounting:
        return PANGO_UNDERLINE_DOUBLE_LINE;
    }
    return PANGO_UNDERLINE_NONE;
}

// Letters that need no shaping beyond one glyph each: Latin, Greek and Cyrillic without combining
// marks (all below TextPainter::k_direct_limit).
bool draws_directly(char16_t c) {
    // A soft hyphen (U+00AD) shows only where a line breaks: pango decides that.
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300 && c != 0xAD) || (c >= 0x370 && c < 0x483) ||
           (c >= 0x48A && c < 0x530);
}

bool needs_attributes(const model::Font& font) {
    return font.underline != model::Underline::None || font.strikeout || font.script != model::Script::None;
}

} // namespace

model::Result<TextPainter> TextPainter::create(const Context& context) {
    auto layout = create_layout(context);
    if (!layout)
        return layout.error();
    return TextPainter(std::move(*layout));
}

const PangoFontDescription* TextPainter::description(const model::Font& font) {
    auto key = std::make_tuple(font.name, font.height_twips, font.bold, font.italic);
    auto found = m_descriptions.find(key);
    if (found != m_descriptions.end())
        return found->second.get();
    FontDescription description(pango_font_description_new());
    const std::string family = font.name.empty() ? std::string("Arial") : text::utf8_from_utf16(font.name);
    pango_font_description_set_family(description.get(), family.c_str());
    const double points = std::clamp(font.size_points(), 1.0, 409.0);
    pango_font_description_set_size(description.get(), int(std::lround(points * PANGO_SCALE)));
    pango_font_description_set_weight(description.get(), font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(),
                                     font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return m_descriptions.emplace(std::move(key), std::move(description)).first->second.get();
}

TextPainter::DirectFont* TextPainter::direct_font(const PangoFontDescription* description) {
    auto found = m_direct_fonts.find(description);
    if (found != m_direct_fonts.end())
        return found->second.scaled ? &found->second : nullptr;
    DirectFont& direct = m_direct_fonts[description];
    direct.font = Font(pango_context_load_font(pango_layout_get_context(m_layout.get()), description));
    if (!direct.font || !PANGO_IS_CAIRO_FONT(direct.font.get()))
        return nullptr;
    direct.shaper = pango_font_get_hb_font(direct.font.get());
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(direct.font.get()));
    if (!direct.shaper || !scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // A line's height and baseline as pango gives them, so both ways of drawing place text alike.
    pango_layout_set_attributes(m_layout.get(), nullptr);
    pango_layout_set_font_description(m_layout.get(), description);
    pango_layout_set_width(m_layout.get(), -1);
    pango_layout_set_text(m_layout.get(), "X", 1);
    PangoRectangle logical;
    pango_layout_get_extents(m_layout.get(), nullptr, &logical);
    direct.height = double(logical.height) / PANGO_SCALE;
    direct.baseline = double(pango_layout_get_baseline(m_layout.get())) / PANGO_SCALE;
    direct.scaled = scaled;
    direct.glyphs.resize(k_direct_limit);
    return &direct;
}

bool TextPainter::set_direct(std::u16string_view text, std::span<const Blank> blanks,
                             const PangoFontDescription* description, const Paragraph& paragraph) {
    const bool wraps = paragraph.wrapping == Wrapping::WrapToWidth;
    if (wraps && (!blanks.empty() || paragraph.justify))
        return false;
    for (char16_t c : text)
        if (!draws_directly(c))
            return false;
    for (const Blank& blank : blanks)
        if (!draws_directly(blank.character))
            return false;
    DirectFont* font = direct_font(description);
    if (!font)
        return false;
    auto glyph_of = [&](char16_t c) -> const DirectFont::Glyph& {
        DirectFont::Glyph& glyph = font->glyphs[c];
        if (glyph.advance < 0) {
            hb_codepoint_t index = 0;
            glyph.advance = 0;
            if (hb_font_get_nominal_glyph(font->shaper, c, &index) && index != 0) {
                cairo_glyph_t one{index, 0, 0};
                cairo_text_extents_t extents;
                cairo_scaled_font_glyph_extents(font->scaled, &one, 1, &extents);
                glyph = {index, extents.x_advance};
            }
        }
        return glyph;
    };
    m_direct_glyphs.clear();
    m_direct_clusters.clear();
    m_direct_utf8.clear();
    double x = 0;
    size_t next_blank = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (next_blank < blanks.size() && blanks[next_blank].at == i) {
            // Room only: nothing is drawn and nothing reads back.
            const DirectFont::Glyph& blank = glyph_of(blanks[next_blank++].character);
            if (blank.index == 0)
                return false;
            x += blank.advance;
            continue;
        }
        const DirectFont::Glyph& glyph = glyph_of(text[i]);
        if (glyph.index == 0)
            return false; // the font lacks it: pango finds a fallback
        const size_t before = m_direct_utf8.size();
        text::append_utf8(text[i], m_direct_utf8);
        m_direct_glyphs.push_back({glyph.index, x, 0});
        m_direct_clusters.push_back({int(m_direct_utf8.size() - before), 1});
        x += glyph.advance;
    }
    m_direct_width = x;
    m_direct_lines = 1;
    m_direct = font;
    if (wraps)
        wrap_direct(text, paragraph);
    return true;
}

void TextPainter::wrap_direct(std::u16string_view text, const Paragraph& paragraph) {
    // Without Space pieces, glyph i is character i.
    const size_t count = m_direct_glyphs.size();
    m_advances.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_advances[i] = (i + 1 < count ? m_direct_glyphs[i + 1].x : m_direct_width) - m_direct_glyphs[i].x;
    const double width = std::max(1.0, paragraph.width);
    double widest = 0, line_width = 0, pending_spaces = 0;
    size_t line_first = 0;
    int line = 0;
    auto place_line = [&](size_t first, size_t end, double content_width) {
        double x = paragraph.alignment == PANGO_ALIGN_CENTER  ? (width - content_width) / 2
                   : paragraph.alignment == PANGO_ALIGN_RIGHT ? width - content_width
                                                              : 0;
        for (size_t i = first; i < end; ++i) {
            m_direct_glyphs[i].x = x;
            m_direct_glyphs[i].y = line * m_direct->height;
            x += m_advances[i];
        }
        widest = std::max(widest, content_width);
        ++line;
    };
    size_t i = 0;
    while (i < count) {
        size_t word_end = i;
        double word_width = 0;
        while (word_end < count && text[word_end] != u' ')
            word_width += m_advances[word_end++];
        size_t spaces_end = word_end;
        double spaces_width = 0;
        while (spaces_end < count && text[spaces_end] == u' ')
            spaces_width += m_advances[spaces_end++];
        const bool line_has_text = i > line_first;
        if (line_has_text && line_width + pending_spaces + word_width > width) {
            place_line(line_first, i, line_width); // the spaces before stay at its end, unseen
            line_first = i;
            line_width = pending_spaces = 0;
        }
        if (word_width > width) {
            // A word longer than a line breaks between its letters.
            for (size_t k = i; k < word_end; ++k) {
                if (k > line_first && line_width + m_advances[k] > width) {
                    place_line(line_first, k, line_width);
                    line_first = k;
                    line_width = 0;
                }
                line_width += m_advances[k];
            }
        } else {
            line_width += pending_spaces + word_width;
        }
        pending_spaces = spaces_width;
        i = spaces_end;
    }
    place_line(line_first, count, line_width);
    m_direct_width = widest;
    m_direct_lines = line;
}

double TextPainter::character_width(char16_t character, const model::Font& font) {
    const PangoFontDescription* desc = description(font);
    auto key = std::make_pair(desc, character);
    auto found = m_character_widths.find(key);
    if (found != m_character_widths.end())
        return found->second;
    const std::string utf8 = text::utf8_from_utf16(std::u16string_view(&character, 1));
    m_direct = nullptr;
    pango_layout_set_attributes(m_layout.get(), nullptr);
    pango_layout_set_font_description(m_layout.get(), desc);
    pango_layout_set_width(m_layout.get(), -1);
    pango_layout_set_text(m_layout.get(), utf8.data(), int(utf8.size()));
    PangoRectangle logical;
    pango_layout_get_extents(m_layout.get(), nullptr, &logical);
    const double width = double(logical.width) / PANGO_SCALE;
    m_character_widths.emplace(key, width);
    return width;
}

void TextPainter::apply_paragraph(const Paragraph& paragraph) {
    PangoLayout* layout = m_layout.get();
    if (paragraph.wrapping == Wrapping::WrapToWidth) {
        pango_layout_set_width(layout, int(std::max(1.0, paragraph.width) * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        pango_layout_set_width(layout, -1);
    }
    pango_layout_set_alignment(layout, paragraph.alignment);
    pango_layout_set_justify(layout, paragraph.justify);
    pango_layout_set_justify_last_line(layout, paragraph.justify_last_line);
}

void TextPainter::add_font_attributes(PangoAttrList* list, const TextFont& font, unsigned start, unsigned end,
                                      bool with_description) {
    const model::Font& f = *font.font;
    if (with_description) {
        insert(list, pango_attr_font_desc_new(description(f)), start, end);
        insert(list,
               pango_attr_foreground_new(channel(font.colour, 0), channel(font.colour, 8),
                                         channel(font.colour, 16)),
               start, end);
    }
    if (f.underline != model::Underline::None)
        insert(list, pango_attr_underline_new(pango_underline(f.underline)), start, end);
    if (f.strikeout)
        insert(list, pango_attr_strikethrough_new(TRUE), start, end);
    if (f.script != model::Script::None) {
        const double rise = f.script == model::Script::Superscript ? k_superscript_rise : k_subscript_rise;
        insert(list, pango_attr_rise_new(int(rise * f.size_points() * PANGO_SCALE)), start, end);
        insert(list, pango_attr_scale_new(k_script_scale), start, end);
    }
}

void TextPainter::set_shown(const numfmt::Shown& shown, const TextFont& base, std::span<const FontRun> runs,
                            double fill_width, const Paragraph& paragraph) {
    // Compose the UTF-16 text; Space pieces become one space each, sized below.
    std::u16string text;
    std::vector<Blank> blanks;
    std::optional<size_t> fill_at;
    char16_t fill_character = u' ';
    for (const numfmt::Piece& piece : shown.pieces) {
        switch (piece.kind) {
        case numfmt::PieceKind::Text:
            text += piece.text;
            break;
        case numfmt::PieceKind::Space:
            blanks.push_back({text.size(), piece.text.empty() ? u' ' : piece.text[0]});
            text += u' ';
            break;
        case numfmt::PieceKind::Fill:
            if (!fill_at && !piece.text.empty()) {
                fill_at = text.size();
                fill_character = piece.text[0];
            }
            break;
        }
    }
    if (fill_at) {
        // As many fill characters as the room left beside the rest of the value holds.
        set_shown({{{numfmt::PieceKind::Text, text}}, std::nullopt}, base, {}, 0, Paragraph{});
        const double rest = extents().width;
        const double each = character_width(fill_character, *base.font);
        const int count = each > 0 ? int(std::max(0.0, std::floor((fill_width - rest) / each))) : 0;
        text.insert(*fill_at, size_t(count), fill_character);
        for (Blank& blank : blanks)
            if (blank.at >= *fill_at)
                blank.at += size_t(count);
    }

    m_direct = nullptr;
    m_layout_shift = 0;
    if (runs.empty() && !needs_attributes(*base.font) &&
        set_direct(text, blanks, description(*base.font), paragraph))
        return;

    const bool wraps = paragraph.wrapping == Wrapping::WrapToWidth;
    const bool has_soft_hyphens = wraps && text.find(u'\u00AD') != std::u16string::npos;
    std::vector<unsigned> offsets;
    const bool need_offsets = !runs.empty() || !blanks.empty() || has_soft_hyphens;
    const std::string utf8 =
        need_offsets ? text::utf8_from_utf16(text, offsets) : text::utf8_from_utf16(text);
    PangoLayout* layout = m_layout.get();
    pango_layout_set_font_description(layout, description(*base.font));
    apply_paragraph(paragraph);

    if (runs.empty() && blanks.empty() && !wraps && !needs_attributes(*base.font)) {
        pango_layout_set_attributes(layout, nullptr);
    } else {
        AttributeList list(pango_attr_list_new());
        const unsigned end = unsigned(utf8.size());
        // Lines break between words, or inside a word too long for the line, without hyphens;
        // a break at a soft hyphen shows one, so the hyphens stay allowed there.
        if (wraps) {
            unsigned from = 0;
            for (size_t i = 0; has_soft_hyphens && i < text.size(); ++i) {
                if (text[i] != u'\u00AD')
                    continue;
                if (from < offsets[i])
                    insert(list.get(), pango_attr_insert_hyphens_new(FALSE), from, offsets[i]);
                from = offsets[std::min(i + 2, text.size())];
            }
            if (from < end)
                insert(list.get(), pango_attr_insert_hyphens_new(FALSE), from, end);
        }
        add_font_attributes(list.get(), base, 0, end, false);
        for (size_t i = 0; i < runs.size(); ++i) {
            const size_t first = std::min(runs[i].first_char, text.size());
            const size_t last =
                i + 1 < runs.size() ? std::min(runs[i + 1].first_char, text.size()) : text.size();
            if (first < last)
                add_font_attributes(list.get(), runs[i].font, offsets[first], offsets[last], true);
        }
        for (const Blank& blank : blanks) {
            const int width = int(character_width(blank.character, *base.font) * PANGO_SCALE);
            PangoRectangle rect{0, 0, width, 0};
            insert(list.get(), pango_attr_shape_new(&rect, &rect), offsets[blank.at], offsets[blank.at + 1]);
        }
        pango_layout_set_attributes(layout, list.get());
    }
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
}

void TextPainter::set_text(std::u16string_view text, const TextFont& base, const Paragraph& paragraph) {
    set_shown({{{numfmt::PieceKind::Text, std::u16string(text)}}, std::nullopt}, base, {}, 0, paragraph);
}

void TextPainter::set_attributed_text(const std::string& utf8, PangoAttrList* attributes,
                                      const Paragraph& paragraph) {
    m_direct = nullptr;
    m_layout_shift = 0;
    PangoLayout* layout = m_layout.get();
    pango_layout_set_font_description(layout, nullptr);
    apply_paragraph(paragraph);
    if (paragraph.wrapping == Wrapping::WrapToWidth)
        insert(attributes, pango_attr_insert_hyphens_new(FALSE), 0, unsigned(utf8.size()));
    pango_layout_set_attributes(layout, attributes);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
}

bool TextPainter::trim_to(double left, double right) {
    if (!m_direct)
        return trim_layout_to(left, right);
    if (m_direct_lines != 1)
        return true;
    const size_t count = m_direct_glyphs.size();
    auto end_of = [&](size_t i) { return i + 1 < count ? m_direct_glyphs[i + 1].x : m_direct_width; };
    size_t first = 0, last = count;
    while (first < count && end_of(first) <= left)
        ++first;
    while (last > first && m_direct_glyphs[last - 1].x >= right)
        --last;
    const bool crosses = first < last && (m_direct_glyphs[first].x < left || end_of(last - 1) > right);
    if (first == last) {
        m_direct_glyphs.clear();
        m_direct_clusters.clear();
        m_direct_utf8.clear();
        return false;
    }
    // The characters of hidden glyphs go with them, so the PDF's text is what prints.
    int before = 0, after = 0;
    for (size_t i = 0; i < first; ++i)
        before += m_direct_clusters[i].num_bytes;
    for (size_t i = last; i < count; ++i)
        after += m_direct_clusters[i].num_bytes;
    m_direct_utf8.erase(m_direct_utf8.size() - size_t(after));
    m_direct_utf8.erase(0, size_t(before));
    m_direct_glyphs.erase(m_direct_glyphs.begin() + std::ptrdiff_t(last), m_direct_glyphs.end());
    m_direct_glyphs.erase(m_direct_glyphs.begin(), m_direct_glyphs.begin() + std::ptrdiff_t(first));
    m_direct_clusters.erase(m_direct_clusters.begin() + std::ptrdiff_t(last), m_direct_clusters.end());
    m_direct_clusters.erase(m_direct_clusters.begin(), m_direct_clusters.begin() + std::ptrdiff_t(first));
    return crosses;
}

bool TextPainter::trim_layout_to(double left, double right) {
    PangoLayout* layout = m_layout.get();
    if (pango_layout_get_line_count(layout) != 1)
        return true;
    const std::string text = pango_layout_get_text(layout);
    // The byte range of the characters that reach into left..right, in logical order; a text whose
    // characters do not run left to right (right-to-left scripts) is left whole.
    int first = -1, end = 0;
    double previous_x = -1, kept_x = 0;
    for (int index = 0; index < int(text.size());) {
        const int next = int(g_utf8_next_char(text.data() + index) - text.data());
        PangoRectangle position;
        pango_layout_index_to_pos(layout, index, &position);
        const double x = double(position.x) / PANGO_SCALE, width = double(position.width) / PANGO_SCALE;
        if (width < 0 || x < previous_x)
            return true;
        previous_x = x;
        if (x + width > left && x < right) {
            if (first < 0) {
                first = index;
                kept_x = x;
            }
            end = next;
        }
        index = next;
    }
    const double whole_width = extents().width;
    if (first < 0) {
        pango_layout_set_text(layout, "", 0);
        return false;
    }
    if (first == 0 && end == int(text.size()))
        return 0 < left || whole_width > right;
    // Lay out only the characters kept, where they stood.
    AttributeList attributes(pango_attr_list_copy(pango_layout_get_attributes(layout)));
    if (attributes) {
        pango_attr_list_update(attributes.get(), end, int(text.size()) - end, 0);
        pango_attr_list_update(attributes.get(), 0, first, 0);
    }
    pango_layout_set_attributes(layout, attributes.get());
    pango_layout_set_text(layout, text.data() + first, end - first);
    m_layout_shift = kept_x;
    return true;
}

void TextPainter::queue(cairo_t* cr, double x, double y, model::Rgb colour) {
    if (!m_direct) {
        show(cr, x, y, colour);
        return;
    }
    if (m_direct_glyphs.empty())
        return;
    Batch* batch = nullptr;
    for (Batch& candidate : m_batches)
        if (candidate.font == m_direct->scaled && candidate.colour == colour)
            batch = &candidate;
        else if (!batch && candidate.font == nullptr)
            batch = &candidate;
    if (!batch)
        batch = &m_batches.emplace_back();
    batch->font = m_direct->scaled;
    batch->colour = colour;
    batch->utf8 += m_direct_utf8;
    for (const cairo_glyph_t& glyph : m_direct_glyphs)
        batch->glyphs.push_back({glyph.index, glyph.x + x, glyph.y + y + m_direct->baseline});
    batch->clusters.insert(batch->clusters.end(), m_direct_clusters.begin(), m_direct_clusters.end());
}

void TextPainter::flush(cairo_t* cr) {
    for (Batch& batch : m_batches) {
        if (!batch.font)
            continue;
        set_source(cr, batch.colour);
        cairo_set_scaled_font(cr, batch.font);
        cairo_show_text_glyphs(cr, batch.utf8.data(), int(batch.utf8.size()), batch.glyphs.data(),
                               int(batch.glyphs.size()), batch.clusters.data(), int(batch.clusters.size()),
                               cairo_text_cluster_flags_t(0));
        batch.font = nullptr;
        batch.utf8.clear();
        batch.glyphs.clear();
        batch.clusters.clear();
    }
}

double TextPainter::screen_width() const {
    constexpr double k_pixels_per_point = 96.0 / 72.0;
    if (!m_direct || m_direct_lines != 1)
        return std::round(extents().width * k_pixels_per_point);
    if (m_direct_glyphs.empty())
        return std::round(m_direct_width * k_pixels_per_point);
    double pixels = std::round(m_direct_glyphs[0].x * k_pixels_per_point); // room of leading Space pieces
    for (size_t i = 0; i < m_direct_glyphs.size(); ++i) {
        const double end = i + 1 < m_direct_glyphs.size() ? m_direct_glyphs[i + 1].x : m_direct_width;
        pixels += std::round((end - m_direct_glyphs[i].x) * k_pixels_per_point);
    }
    return pixels;
}

TextExtents TextPainter::extents() const {
    if (m_direct)
        return {m_direct_width, m_direct->height * m_direct_lines, m_direct->baseline};
    PangoRectangle logical;
    pango_layout_get_extents(m_layout.get(), nullptr, &logical);
    return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE,
            double(pango_layout_get_baseline(m_layout.get())) / PANGO_SCALE};
}

void TextPainter::show(cairo_t* cr, double x, double y, model::Rgb colour) const {
    set_source(cr, colour);
    if (m_direct) {
        if (m_direct_glyphs.empty())
            return;
        m_placed = m_direct_glyphs;
        for (cairo_glyph_t& glyph : m_placed) {
            glyph.x += x;
            glyph.y += y + m_direct->baseline;
        }
        cairo_set_scaled_font(cr, m_direct->scaled);
        // The clusters map each glyph to its character, so that the PDF's text reads back exactly.
        cairo_show_text_glyphs(cr, m_direct_utf8.data(), int(m_direct_utf8.size()), m_placed.data(),
                               int(m_placed.size()), m_direct_clusters.data(), int(m_direct_clusters.size()),
                               cairo_text_cluster_flags_t(0));
        return;
    }
    cairo_move_to(cr, x + m_layout_shift, y);
    pango_cairo_show_layout(cr, m_layout.get());
}

} // namespace sheetserver::render
