#include "cell_text_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sheetserver::render {

namespace {

using model::HorizontalAlignment;
using model::VerticalAlignment;

// Room left free between a cell's edges and its text (2 pixels at 96 dpi), and above and below.
constexpr double k_padding = 1.5;
constexpr double k_vertical_padding = 0.5;
// Pixels of a cell's width that its text may not use on screen (the server's cell margins).
constexpr double k_screen_padding = 3;
// The share of a line's height above and below its letters that may leave the cell unclipped.
constexpr double k_unclipped_share = 0.15;
// A cell shows at most this many characters of its text, as the server's grid does.
constexpr size_t k_max_shown_characters = 1024;
// An indent level is about three characters of the default font wide.
constexpr double k_indent_characters = 3.0;

struct Clip {
    double left, right;
};

enum class Rounding : bool { Down, Nearest };

// Points as whole pixels at 96 dpi.
double screen_pixels(double points, Rounding rounding = Rounding::Down) {
    const double pixels = points / 0.75;
    return rounding == Rounding::Down ? std::floor(pixels + 1e-6) : std::round(pixels);
}

HorizontalAlignment effective(HorizontalAlignment alignment, ValueKind kind) {
    if (alignment != HorizontalAlignment::General)
        return alignment;
    switch (kind) {
    case ValueKind::Text:
        return HorizontalAlignment::Left;
    case ValueKind::Number:
        return HorizontalAlignment::Right;
    case ValueKind::Boolean:
    case ValueKind::Error:
        return HorizontalAlignment::Centre;
    }
    return HorizontalAlignment::Left;
}

double top_for(VerticalAlignment alignment, const Rect& box, double height) {
    switch (alignment) {
    case VerticalAlignment::Top:
    case VerticalAlignment::Justify:
        return box.y + k_vertical_padding;
    case VerticalAlignment::Centre:
    case VerticalAlignment::Distributed:
        return box.y + (box.height - height) / 2;
    case VerticalAlignment::Bottom:
        break;
    }
    return box.bottom() - k_vertical_padding - height;
}

bool is_empty_shown(const numfmt::Shown& shown) {
    for (const numfmt::Piece& piece : shown.pieces)
        if (!piece.text.empty())
            return false;
    return true;
}

// Draws a text clipped to `clip` where its box `drawn` crosses it. A line's box is taller than its
// letters (room for accents and descenders): it may reach out of a row by some of that room
// without being clipped, which saves a clip per cell where a font's lines are taller than the rows.
void show_clipped(cairo_t* cr, TextPainter& text, double x, double y, model::Rgb colour, const Rect& clip,
                  const Rect& drawn) {
    const Rect letters{drawn.x, drawn.y + drawn.height * k_unclipped_share, drawn.width,
                       drawn.height * (1 - 2 * k_unclipped_share)};
    const bool fits_vertically = letters.y >= clip.y && letters.bottom() <= clip.bottom();
    if (fits_vertically && (clip.contains(letters) || !text.trim_to(clip.x - x, clip.right() - x))) {
        text.queue(cr, x, y, colour);
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
    cairo_clip(cr);
    text.show(cr, x, y, colour);
    cairo_restore(cr);
}

} // namespace

const model::Font& CellTextPainter::font_at(uint16_t index) const {
    const model::FontTable& fonts = m_book.fonts();
    return fonts.at(index < fonts.size() ? index : 0);
}

model::Rgb CellTextPainter::font_colour(const model::Font& font) const {
    if (m_mode == ColourMode::BlackAndWhite)
        return k_black;
    return palette_colour(m_book.palette(), font.colour_index, k_black);
}

bool CellTextPainter::is_free(const SheetBlock& block, int32_t row, int32_t column) const {
    if (column < 1 || column > model::k_max_columns)
        return false;
    const size_t r = size_t(row - block.rows.first);
    if (column < block.columns.first) {
        const Neighbour& left = block.left[r];
        return left.stored < 0 || block.stored[size_t(left.stored)].column < column;
    }
    if (column > block.columns.last) {
        const Neighbour& right = block.right[r];
        return right.stored < 0 || block.stored[size_t(right.stored)].column > column;
    }
    const BlockCell& cell = block.at(row, column);
    return cell.stored < 0 && cell.merge < 0;
}

void CellTextPainter::paint(cairo_t* cr, const SheetBlock& block) {
    for (int32_t row = block.rows.first; row <= block.rows.last; ++row) {
        const size_t r = size_t(row - block.rows.first);
        const double top = block.row_top[r], height = block.row_top[r + 1] - top;
        if (height <= 0)
            continue;
        for (int32_t column = block.columns.first; column <= block.columns.last; ++column) {
            const BlockCell& cell = block.at(row, column);
            if (cell.stored < 0 || cell.merge >= 0)
                continue;
            const double left = block.x_of(column), width = block.x_of(column + 1) - left;
            if (width > 0)
                paint_cell(cr, block, block.stored[size_t(cell.stored)], {left, top, width, height}, false);
        }
        // Text from beside the block reaches in only over an empty first (last) cell.
        auto paint_neighbour = [&](const Neighbour& neighbour, int32_t edge_column) {
            if (neighbour.stored < 0 || !is_free(block, row, edge_column))
                return;
            const model::CellView& cell = block.stored[size_t(neighbour.stored)];
            const double x = block.x_of(cell.column), width = block.x_of(cell.column + 1) - x;
            if (width > 0)
                paint_cell(cr, block, cell, {x, top, width, height}, false);
        };
        paint_neighbour(block.left[r], block.columns.first);
        paint_neighbour(block.right[r], block.columns.last);
    }
    for (const model::CellRange& merged : block.merges) {
        const Rect box{block.x_of(merged.first.column), block.y_of(merged.first.row),
                       block.x_of(merged.last.column + 1) - block.x_of(merged.first.column),
                       block.y_of(merged.last.row + 1) - block.y_of(merged.first.row)};
        if (box.is_empty())
            continue;
        const model::CellView cell = m_sheet.cell(merged.first.row, merged.first.column);
        if (cell.kind != model::CellKind::Empty)
            paint_cell(cr, block, cell, box, true);
    }
    m_text.flush(cr);
}

void CellTextPainter::paint_cell(cairo_t* cr, const SheetBlock& block, const model::CellView& cell,
                                 const Rect& box, bool merged) {
    const model::StyleTable& styles = m_book.styles();
    const model::CellStyle& style = styles.at(cell.style < styles.size() ? cell.style : 0);
    auto shown = m_values.shown(cell, style);
    if (!shown || is_empty_shown(shown->shown))
        return;
    const bool wraps = style.wrap_text || style.horizontal == HorizontalAlignment::Justify ||
                       style.horizontal == HorizontalAlignment::Distributed ||
                       style.vertical == VerticalAlignment::Justify ||
                       style.vertical == VerticalAlignment::Distributed;
    const bool one_line = !wraps && style.rotation != model::k_rotation_stacked;
    // Line breaks and soft hyphens show only where a text wraps.
    auto is_break = [](char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u00AD'; };
    // Rich-text runs count characters of the stored text (shown as a single piece).
    auto run_start = [&, stored = shown->runs.empty() ? std::u16string()
                                                      : shown->shown.pieces[0].text](size_t first) {
        if (!one_line)
            return first;
        const size_t end = std::min(first, stored.size());
        return first - size_t(std::count_if(stored.begin(), stored.begin() + std::ptrdiff_t(end), is_break));
    };
    for (numfmt::Piece& piece : shown->shown.pieces) {
        if (piece.text.size() > k_max_shown_characters)
            piece.text.resize(k_max_shown_characters);
        // In a text that does not wrap they show as nothing: the text stays on one line, whole.
        if (one_line)
            std::erase_if(piece.text, is_break);
    }

    const model::Font& font = font_at(style.font_index);
    model::Rgb colour = font_colour(font);
    if (shown->shown.colour_index && m_mode == ColourMode::Colour)
        colour = palette_colour(m_book.palette(), *shown->shown.colour_index, colour);
    const TextFont base{&font, colour};
    m_runs.clear();
    for (const model::RichTextRun& run : shown->runs) {
        const model::Font& run_font = font_at(run.font_index);
        m_runs.push_back({run_start(run.first_char), {&run_font, font_colour(run_font)}});
    }

    const HorizontalAlignment horizontal = effective(style.horizontal, shown->kind);
    const double indent_unit = m_metrics.max_digit_width * 0.75 * k_indent_characters;
    const double indent =
        (horizontal == HorizontalAlignment::Left || horizontal == HorizontalAlignment::Right ||
         horizontal == HorizontalAlignment::Distributed)
            ? style.indent * indent_unit
            : 0;
    const Rect inner{box.x + k_padding, box.y, std::max(0.0, box.width - 2 * k_padding), box.height};
    const Rect block_area{0, 0, block.width(), block.height()};
    Rect clip = box.intersection(block_area);
    // A value beside the block shows in it only by overflowing into it: never drawn otherwise (a
    // text drawn outside the clip would still read back from the PDF).
    const bool outside = clip.is_empty();

    // Stacked letters, one under another.
    if (style.rotation == model::k_rotation_stacked) {
        if (outside)
            return;
        std::u16string stacked;
        for (char16_t c : shown->shown.plain()) {
            if (!stacked.empty())
                stacked += u'\n';
            stacked += c;
        }
        m_text.set_text(stacked, base, {Wrapping::SingleLine, 0, PANGO_ALIGN_CENTER});
        const TextExtents extents = m_text.extents();
        const double x = horizontal == HorizontalAlignment::Left ? inner.x
                         : horizontal == HorizontalAlignment::Right
                             ? inner.right() - extents.width
                             : inner.x + (inner.width - extents.width) / 2;
        const double y = top_for(style.vertical, box, extents.height);
        show_clipped(cr, m_text, x, y, colour, clip, {x, y, extents.width, extents.height});
        return;
    }

    // Rotated: the rotated text's bounding box is aligned in the cell.
    if (style.rotation != 0 && style.rotation <= 180) {
        if (outside)
            return;
        const double degrees = style.rotation <= 90 ? style.rotation : -(style.rotation - 90.0);
        const double radians = degrees * std::numbers::pi / 180;
        m_text.set_shown(shown->shown, base, m_runs, inner.width, Paragraph{});
        const TextExtents extents = m_text.extents();
        const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
        const double width = extents.width * c + extents.height * s;
        const double height = extents.width * s + extents.height * c;
        const double x = horizontal == HorizontalAlignment::Right    ? inner.right() - width
                         : horizontal == HorizontalAlignment::Centre ? inner.x + (inner.width - width) / 2
                                                                     : inner.x;
        const double y = top_for(style.vertical, box, height);
        cairo_save(cr);
        if (!clip.contains({x, y, width, height})) {
            cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
            cairo_clip(cr);
        }
        cairo_translate(cr, x + width / 2, y + height / 2);
        cairo_rotate(cr, -radians);
        m_text.show(cr, -extents.width / 2, -extents.height / 2, colour);
        cairo_restore(cr);
        return;
    }

    if (wraps) {
        if (outside)
            return;
        Paragraph paragraph{Wrapping::WrapToWidth, std::max(1.0, inner.width - indent), PANGO_ALIGN_LEFT};
        if (horizontal == HorizontalAlignment::Right)
            paragraph.alignment = PANGO_ALIGN_RIGHT;
        else if (horizontal == HorizontalAlignment::Centre ||
                 horizontal == HorizontalAlignment::CentreAcrossSelection)
            paragraph.alignment = PANGO_ALIGN_CENTER;
        paragraph.justify =
            horizontal == HorizontalAlignment::Justify || horizontal == HorizontalAlignment::Distributed;
        paragraph.justify_last_line = horizontal == HorizontalAlignment::Distributed;
        m_text.set_shown(shown->shown, base, m_runs, paragraph.width, paragraph);
        const TextExtents extents = m_text.extents();
        const double x = horizontal == HorizontalAlignment::Right ? inner.x : inner.x + indent;
        const double y = top_for(style.vertical, box, extents.height);
        show_clipped(cr, m_text, x, y, colour, clip, {inner.x, y, inner.width, extents.height});
        return;
    }

    // One line.
    const double room = std::max(0.0, inner.width - indent);
    m_text.set_shown(shown->shown, base, m_runs, room, Paragraph{});
    TextExtents extents = m_text.extents();
    double shrink = 1.0;
    // Whether a number fits is decided as the server decides it on screen, in whole pixels.
    const double screen_room = screen_pixels(box.width) - k_screen_padding - screen_pixels(indent);
    // A "*x" fill takes whatever room the rest of the value leaves, none at least: the value fits
    // when the rest does. Its characters, sized to the room in exact points, would each round up.
    auto screen_width_without_fill = [&] {
        const bool has_fill =
            std::any_of(shown->shown.pieces.begin(), shown->shown.pieces.end(),
                        [](const numfmt::Piece& p) { return p.kind == numfmt::PieceKind::Fill; });
        if (!has_fill)
            return m_text.screen_width();
        m_text.set_shown(shown->shown, base, m_runs, 0, Paragraph{});
        const double pixels = m_text.screen_width();
        m_text.set_shown(shown->shown, base, m_runs, room, Paragraph{});
        return pixels;
    };
    if (extents.width > room && style.shrink_to_fit && extents.width > 0) {
        shrink = room / extents.width;
    } else if (shown->kind == ValueKind::Number && screen_width_without_fill() > screen_room) {
        // A number never overflows: General shows fewer digits, then "#" fills the cell.
        bool fits = false;
        if (shown->general_number) {
            for (int width = 10; width >= 1 && !fits; --width) {
                m_text.set_shown(m_general.format_number(*shown->general_number, m_book.date_system(), width),
                                 base, {}, room, Paragraph{});
                fits = m_text.screen_width() <= screen_room;
            }
        }
        if (!fits) {
            const double each = screen_pixels(m_text.character_width(u'#', font), Rounding::Nearest);
            const int count = each > 0 ? std::max(1, int(std::floor(screen_room / each))) : 1;
            m_text.set_text(std::u16string(size_t(count), u'#'), base);
        }
        extents = m_text.extents();
    }

    double x = inner.x;
    const double width = extents.width * shrink, height = extents.height * shrink;
    const int32_t row = cell.row;
    auto extend_right = [&](double need) {
        for (int32_t column = merged ? model::k_max_columns + 1 : cell.column + 1;
             need > 0 && column <= model::k_max_columns && is_free(block, row, column); ++column) {
            const double w = block.x_of(column + 1) - block.x_of(column);
            clip.width += w;
            need -= w;
        }
    };
    auto extend_left = [&](double need) {
        for (int32_t column = merged ? 0 : cell.column - 1;
             need > 0 && column >= 1 && is_free(block, row, column); --column) {
            const double w = block.x_of(column + 1) - block.x_of(column);
            clip.x -= w;
            clip.width += w;
            need -= w;
        }
    };
    const bool overflows = shown->kind == ValueKind::Text && width > room && !merged;
    clip = box;
    switch (horizontal) {
    case HorizontalAlignment::Right:
        x = inner.right() - indent - width;
        if (overflows)
            extend_left(width - room);
        break;
    case HorizontalAlignment::Centre:
        x = inner.x + (inner.width - width) / 2;
        if (overflows) {
            extend_left((width - room) / 2);
            extend_right((width - room) / 2);
        }
        break;
    case HorizontalAlignment::CentreAcrossSelection: {
        // Over the following empty cells that are centred across the selection too.
        double span = box.width;
        const model::StyleTable& table = m_book.styles();
        for (int32_t column = cell.column + 1; !merged && column <= model::k_max_columns; ++column) {
            if (!is_free(block, row, column))
                break;
            const bool inside = column >= block.columns.first && column <= block.columns.last;
            const uint32_t index = inside ? block.at(row, column).style : m_sheet.style(row, column);
            if (table.at(index < table.size() ? index : 0).horizontal !=
                HorizontalAlignment::CentreAcrossSelection)
                break;
            span += block.x_of(column + 1) - block.x_of(column);
        }
        clip.width = span;
        x = box.x + (span - width) / 2;
        // Across its own cell alone it is a centred text: one wider than the cell runs on over
        // the empty cells on both sides.
        if (span == box.width && overflows) {
            extend_left((width - room) / 2);
            extend_right((width - room) / 2);
        }
        break;
    }
    case HorizontalAlignment::Fill: {
        // The value repeated as often as it fits whole, at least once.
        const int copies = width > 0 ? std::max(1, int(std::floor(inner.width / width))) : 1;
        if (copies > 1) {
            numfmt::Shown repeated;
            for (int i = 0; i < copies; ++i)
                repeated.pieces.insert(repeated.pieces.end(), shown->shown.pieces.begin(),
                                       shown->shown.pieces.end());
            m_text.set_shown(repeated, base, {}, inner.width, Paragraph{});
            extents = m_text.extents();
        }
        break;
    }
    default:
        x = inner.x + indent;
        if (overflows)
            extend_right(width - room);
        break;
    }
    clip = clip.intersection(block_area);
    if (clip.is_empty())
        return;
    const double y = top_for(style.vertical, box, height);
    if (shrink < 1.0) {
        cairo_save(cr);
        cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, shrink, shrink);
        m_text.show(cr, 0, 0, colour);
        cairo_restore(cr);
        return;
    }
    show_clipped(cr, m_text, x, y, colour, clip, {x, y, extents.width, extents.height});
}

} // namespace sheetserver::render
