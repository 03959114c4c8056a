#include "page_painter.h"

#include "block_painter.h"
#include "cell_text_painter.h"

#include <text/utf.h>

#include <algorithm>

namespace sheetserver::render {

namespace {

// Row and column headings: grey boxes with black edges.
constexpr model::Rgb k_heading_fill = model::rgb(0xE0, 0xE0, 0xE0);
constexpr double k_heading_line = 0.5;
constexpr double k_heading_padding = 3.0;

std::u16string ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

PagePainter::PagePainter(PaintTools tools, ValueFormatter& values, const model::Workbook& book,
                         size_t sheet_index, const layout::SheetLayout& layout)
    : m_tools(tools), m_values(values), m_book(book), m_sheet(book.sheet(sheet_index)), m_layout(layout),
      m_geometry(m_sheet, layout) {}

model::Status PagePainter::paint(cairo_t* cr, const layout::Page& page, const HeaderFooterFields& fields) {
    // Title bands first, then the page's own rows and columns.
    std::vector<model::Span> rows, columns;
    if (page.title_rows)
        rows.push_back(*page.title_rows);
    rows.push_back(page.rows);
    if (page.title_columns)
        columns.push_back(*page.title_columns);
    columns.push_back(page.columns);

    const bool headings = m_layout.headings;
    double heading_width = 0, heading_height = 0;
    if (headings) {
        const model::Font& font = m_book.fonts().at(0);
        int32_t last_row = 1;
        for (const model::Span& span : rows)
            last_row = std::max(last_row, span.last);
        m_tools.text.set_text(ascii(std::to_string(last_row)), {&font, k_black});
        heading_width = m_tools.text.extents().width + 2 * k_heading_padding;
        heading_height = m_layout.metrics.default_row_height;
    }

    double width = heading_width, height = heading_height;
    std::vector<double> column_offsets, row_offsets;
    for (const model::Span& span : columns) {
        column_offsets.push_back(width);
        width += m_geometry.column_distance(span.first, span.last + 1);
    }
    for (const model::Span& span : rows) {
        row_offsets.push_back(height);
        height += m_geometry.rows_height(span);
    }

    const double scale = m_layout.scale > 0 ? m_layout.scale : 1.0;
    double x = m_layout.margin_left, y = m_layout.margin_top;
    const double room_width = m_layout.paper_width - m_layout.margin_left - m_layout.margin_right;
    const double room_height = m_layout.paper_height - m_layout.margin_top - m_layout.margin_bottom;
    if (m_layout.centre_horizontally)
        x += std::max(0.0, (room_width - width * scale) / 2);
    if (m_layout.centre_vertically)
        y += std::max(0.0, (room_height - height * scale) / 2);

    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < columns.size(); ++c) {
            const SheetBlock block = SheetBlock::gather(m_sheet, m_geometry, rows[r], columns[c]);
            if (auto painted = paint_block(cr, block, column_offsets[c], row_offsets[r]); !painted) {
                cairo_restore(cr);
                return painted;
            }
        }
    if (headings)
        paint_headings(cr, rows, columns, heading_width, heading_height);
    cairo_restore(cr);

    paint_header_footer(cr, m_sheet.page_setup().header, fields, false);
    paint_header_footer(cr, m_sheet.page_setup().footer, fields, true);
    return {};
}

model::Status PagePainter::paint_block(cairo_t* cr, const SheetBlock& block, double x, double y) {
    if (block.width() <= 0 || block.height() <= 0)
        return {};
    const ColourMode mode = m_layout.black_and_white ? ColourMode::BlackAndWhite : ColourMode::Colour;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Borders and gridlines on the block's edges are half outside it.
    cairo_rectangle(cr, -2, -2, block.width() + 4, block.height() + 4);
    cairo_clip(cr);
    BlockPainter under(m_tools.fills, m_book, m_sheet, mode);
    const bool gridlines = m_layout.gridlines && !m_layout.draft;
    auto filled = under.paint_fills(cr, block, gridlines ? Gridlines::Shown : Gridlines::Hidden);
    if (filled) {
        if (gridlines)
            under.paint_gridlines(cr, block);
        under.paint_borders(cr, block);
        cairo_reset_clip(cr);
        cairo_rectangle(cr, 0, 0, block.width(), block.height());
        cairo_clip(cr);
        CellTextPainter(m_tools.text, m_values, m_book, m_sheet, m_layout.metrics, mode).paint(cr, block);
    }
    cairo_restore(cr);
    return filled;
}

void PagePainter::paint_headings(cairo_t* cr, std::span<const model::Span> rows,
                                 std::span<const model::Span> columns, double heading_width,
                                 double heading_height) {
    const model::Font& font = m_book.fonts().at(0);
    auto heading = [&](const Rect& box, const std::u16string& label) {
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        set_source(cr, k_heading_fill);
        cairo_fill_preserve(cr);
        set_source(cr, k_black);
        cairo_set_line_width(cr, k_heading_line);
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_stroke(cr);
        if (label.empty())
            return;
        m_tools.text.set_text(label, {&font, k_black});
        const TextExtents extents = m_tools.text.extents();
        m_tools.text.show(cr, box.x + (box.width - extents.width) / 2,
                          box.y + (box.height - extents.height) / 2, k_black);
    };
    heading({0, 0, heading_width, heading_height}, u"");
    double x = heading_width;
    for (const model::Span& span : columns)
        for (int32_t column = span.first; column <= span.last; ++column) {
            const double width = m_geometry.column_width(column);
            if (width > 0)
                heading({x, 0, width, heading_height}, ascii(model::column_letters(column)));
            x += width;
        }
    double y = heading_height;
    for (const model::Span& span : rows)
        for (int32_t row = span.first; row <= span.last; ++row) {
            const double height = m_geometry.row_height(row);
            if (height > 0)
                heading({0, y, heading_width, height}, ascii(std::to_string(row)));
            y += height;
        }
}

void PagePainter::paint_header_footer(cairo_t* cr, const std::u16string& code,
                                      const HeaderFooterFields& fields, bool is_footer) {
    if (code.empty())
        return;
    const HeaderFooterSections sections = expand_header_footer(code, fields);
    const model::Font& base = m_book.fonts().at(0);
    const double width = m_layout.paper_width - m_layout.margin_left - m_layout.margin_right;
    auto section = [&](const std::vector<HeaderFooterRun>& runs, PangoAlignment alignment) {
        if (runs.empty())
            return;
        std::string utf8;
        AttributeList list(pango_attr_list_new());
        for (const HeaderFooterRun& run : runs) {
            const unsigned start = unsigned(utf8.size());
            utf8 += text::utf8_from_utf16(run.text);
            model::Font font = base;
            if (run.family)
                font.name = *run.family;
            if (run.size_points)
                font.height_twips = uint16_t(std::clamp(*run.size_points, 1.0, 409.0) * 20);
            font.bold = run.bold;
            font.italic = run.italic;
            font.underline = run.double_underline ? model::Underline::Double
                             : run.underline      ? model::Underline::Single
                                                  : model::Underline::None;
            font.strikeout = run.strikeout;
            font.script = run.superscript ? model::Script::Superscript
                          : run.subscript ? model::Script::Subscript
                                          : model::Script::None;
            m_tools.text.add_run_attributes(list.get(), {&font, k_black}, start, unsigned(utf8.size()));
        }
        m_tools.text.set_attributed_text(utf8, list.get(), {Wrapping::WrapToWidth, width, alignment});
        const TextExtents extents = m_tools.text.extents();
        const double y = is_footer ? m_layout.paper_height - m_layout.footer_margin - extents.height
                                   : m_layout.header_margin;
        m_tools.text.show(cr, m_layout.margin_left, y, k_black);
    };
    section(sections.left, PANGO_ALIGN_LEFT);
    section(sections.centre, PANGO_ALIGN_CENTER);
    section(sections.right, PANGO_ALIGN_RIGHT);
}

} // namespace sheetserver::render
