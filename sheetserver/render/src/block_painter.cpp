#include "block_painter.h"

#include <algorithm>

namespace sheetserver::render {

namespace {

using model::BorderEdge;

// Printed gridlines: thin and black, as the server prints them.
constexpr double k_gridline_width = 0.35;

} // namespace

const model::CellStyle& BlockPainter::style_of(uint32_t index) const {
    const model::StyleTable& styles = m_book.styles();
    return styles.at(index < styles.size() ? index : 0);
}

const model::CellStyle& BlockPainter::merge_style(const SheetBlock& block, int32_t merge) const {
    const model::CellAddress first = block.merges[size_t(merge)].first;
    return style_of(m_sheet.style(first.row, first.column));
}

model::Status BlockPainter::paint_fills(cairo_t* cr, const SheetBlock& block, Gridlines gridlines) {
    if (m_mode == ColourMode::BlackAndWhite)
        return {};
    const model::Palette& palette = m_book.palette();
    auto shows = [&](const model::Fill& fill) {
        if (fill.pattern == model::k_fill_none)
            return false;
        if (gridlines == Gridlines::Shown || fill.pattern != model::k_fill_solid)
            return true;
        return (fill.has_rgb ? fill.rgb : palette_colour(palette, fill.foreground_index, k_black)) != k_white;
    };
    for (int32_t row = block.rows.first; row <= block.rows.last; ++row) {
        const double top = block.y_of(row), height = block.y_of(row + 1) - top;
        if (height <= 0)
            continue;
        for (int32_t column = block.columns.first; column <= block.columns.last; ++column) {
            const BlockCell& cell = block.at(row, column);
            if (cell.style == 0 || cell.merge >= 0)
                continue;
            const model::Fill& fill = style_of(cell.style).fill;
            if (!shows(fill))
                continue;
            const double left = block.x_of(column);
            m_fills.add({left, top, block.x_of(column + 1) - left, height}, fill, palette);
        }
    }
    for (size_t i = 0; i < block.merges.size(); ++i) {
        const model::CellRange& merged = block.merges[i];
        const double left = block.x_of(merged.first.column), top = block.y_of(merged.first.row);
        const Rect area{left, top, block.x_of(merged.last.column + 1) - left,
                        block.y_of(merged.last.row + 1) - top};
        if (const model::Fill& fill = merge_style(block, int32_t(i)).fill; shows(fill))
            m_fills.add(area, fill, palette);
    }
    return m_fills.flush(cr);
}

void BlockPainter::paint_gridlines(cairo_t* cr, const SheetBlock& block) {
    set_source(cr, k_black);
    cairo_set_line_width(cr, k_gridline_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Interior edges of merged areas have no gridline; without merged areas every line runs whole.
    auto inside_merge = [&](int32_t row, int32_t column_a, int32_t column_b) {
        if (block.merges.empty() || column_a < block.columns.first || column_b > block.columns.last)
            return false;
        const int32_t merge = block.at(row, column_a).merge;
        return merge >= 0 && merge == block.at(row, column_b).merge;
    };
    auto inside_merge_vertically = [&](int32_t row_a, int32_t row_b, int32_t column) {
        if (block.merges.empty() || row_a < block.rows.first || row_b > block.rows.last)
            return false;
        const int32_t merge = block.at(row_a, column).merge;
        return merge >= 0 && merge == block.at(row_b, column).merge;
    };
    for (int32_t column = block.columns.first; column <= block.columns.last + 1; ++column) {
        if (column > block.columns.first && column <= block.columns.last &&
            block.x_of(column) == block.x_of(column + 1))
            continue; // a hidden column's edge lies on its neighbour's
        const double x = block.x_of(column);
        std::optional<double> start;
        for (int32_t row = block.rows.first; row <= block.rows.last + 1; ++row) {
            const bool drawn = row <= block.rows.last && !inside_merge(row, column - 1, column);
            if (drawn && !start)
                start = block.y_of(row);
            if (!drawn && start) {
                cairo_move_to(cr, x, *start);
                cairo_line_to(cr, x, block.y_of(row));
                start.reset();
            }
        }
    }
    for (int32_t row = block.rows.first; row <= block.rows.last + 1; ++row) {
        if (row > block.rows.first && row <= block.rows.last && block.y_of(row) == block.y_of(row + 1))
            continue;
        const double y = block.y_of(row);
        std::optional<double> start;
        for (int32_t column = block.columns.first; column <= block.columns.last + 1; ++column) {
            const bool drawn = column <= block.columns.last && !inside_merge_vertically(row - 1, row, column);
            if (drawn && !start)
                start = block.x_of(column);
            if (!drawn && start) {
                cairo_move_to(cr, *start, y);
                cairo_line_to(cr, block.x_of(column), y);
                start.reset();
            }
        }
    }
    cairo_stroke(cr);
}

model::BorderLine BlockPainter::edge_line(const SheetBlock& block, int32_t row, int32_t column,
                                          BorderEdge edge) const {
    if (row < block.rows.first || row > block.rows.last || column < block.columns.first ||
        column > block.columns.last)
        return {};
    const uint32_t style = block.at(row, column).style;
    return style == 0 ? model::BorderLine{} : style_of(style).borders[edge];
}

void BlockPainter::add_line(model::BorderLine line, double x0, double y0, double x1, double y1) {
    if (m_mode == ColourMode::BlackAndWhite)
        line.colour_index = model::k_automatic_foreground;
    m_lines.push_back({line, {x0, y0, x1, y1}});
}

void BlockPainter::flush_lines(cairo_t* cr) {
    auto key = [](const model::BorderLine& line) {
        return std::make_tuple(int(line.style), int(line.weight), line.colour_index);
    };
    std::stable_sort(m_lines.begin(), m_lines.end(),
                     [&](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
    std::vector<LineSegment> segments;
    for (size_t i = 0; i < m_lines.size();) {
        size_t j = i;
        segments.clear();
        while (j < m_lines.size() && m_lines[j].first == m_lines[i].first)
            segments.push_back(m_lines[j++].second);
        draw_border_lines(cr, m_lines[i].first, segments, m_book.palette());
        i = j;
    }
    m_lines.clear();
}

void BlockPainter::paint_borders(cairo_t* cr, const SheetBlock& block) {
    auto same_merge = [&](int32_t row_a, int32_t column_a, int32_t row_b, int32_t column_b) {
        if (block.merges.empty() || row_a < block.rows.first || row_b > block.rows.last ||
            column_a < block.columns.first || column_b > block.columns.last)
            return false;
        const int32_t merge = block.at(row_a, column_a).merge;
        return merge >= 0 && merge == block.at(row_b, column_b).merge;
    };
    // Along one grid line, the stretches of one line drawn as one stroke: step i (first to last) of
    // it runs from position(i) to position(i + 1) with line_at(i); a hidden row or column (no
    // length) neither draws nor ends a stretch.
    auto stroke_stretches = [&](int32_t first, int32_t last, auto position, auto line_at, auto stroke) {
        model::BorderLine current;
        double start = 0;
        for (int32_t i = first; i <= last + 1; ++i) {
            model::BorderLine line;
            if (i <= last) {
                if (position(i + 1) == position(i))
                    continue;
                line = line_at(i);
            }
            if (line == current)
                continue;
            if (current.is_drawn())
                stroke(current, start, position(i));
            current = line;
            start = position(i);
        }
    };
    const auto y_of = [&](int32_t row) { return block.y_of(row); };
    const auto x_of = [&](int32_t column) { return block.x_of(column); };
    // Vertical edges, between column - 1 and column, down the rows; none inside a merged area.
    for (int32_t column = block.columns.first; column <= block.columns.last + 1; ++column) {
        const double x = block.x_of(column);
        stroke_stretches(
            block.rows.first, block.rows.last, y_of,
            [&](int32_t row) {
                return same_merge(row, column - 1, row, column)
                           ? model::BorderLine{}
                           : stronger_line(edge_line(block, row, column - 1, BorderEdge::Right),
                                           edge_line(block, row, column, BorderEdge::Left));
            },
            [&](const model::BorderLine& line, double from, double to) { add_line(line, x, from, x, to); });
    }
    // Horizontal edges, between row - 1 and row, across the columns.
    for (int32_t row = block.rows.first; row <= block.rows.last + 1; ++row) {
        const double y = block.y_of(row);
        stroke_stretches(
            block.columns.first, block.columns.last, x_of,
            [&](int32_t column) {
                return same_merge(row - 1, column, row, column)
                           ? model::BorderLine{}
                           : stronger_line(edge_line(block, row - 1, column, BorderEdge::Bottom),
                                           edge_line(block, row, column, BorderEdge::Top));
            },
            [&](const model::BorderLine& line, double from, double to) { add_line(line, from, y, to, y); });
    }
    // Diagonals: corner to corner of the cell, or of the whole merged area.
    auto diagonals = [&](const model::CellStyle& style, const Rect& box) {
        const model::BorderLine& down = style.borders[BorderEdge::DiagonalDown];
        const model::BorderLine& up = style.borders[BorderEdge::DiagonalUp];
        if (down.is_drawn())
            add_line(down, box.x, box.y, box.right(), box.bottom());
        if (up.is_drawn())
            add_line(up, box.x, box.bottom(), box.right(), box.y);
    };
    for (int32_t row = block.rows.first; row <= block.rows.last; ++row) {
        const double top = block.y_of(row), height = block.y_of(row + 1) - top;
        for (int32_t column = block.columns.first; height > 0 && column <= block.columns.last; ++column) {
            const BlockCell& cell = block.at(row, column);
            if (cell.style == 0 || cell.merge >= 0)
                continue;
            const double left = block.x_of(column), width = block.x_of(column + 1) - left;
            if (width > 0)
                diagonals(style_of(cell.style), {left, top, width, height});
        }
    }
    for (size_t i = 0; i < block.merges.size(); ++i) {
        const model::CellRange& merged = block.merges[i];
        const double left = block.x_of(merged.first.column), top = block.y_of(merged.first.row);
        diagonals(merge_style(block, int32_t(i)), {left, top, block.x_of(merged.last.column + 1) - left,
                                                   block.y_of(merged.last.row + 1) - top});
    }
    flush_lines(cr);
}

} // namespace sheetserver::render
