#include "render/pdf_render.h"

#include "fill_patterns.h"
#include "graphics.h"
#include "header_footer.h"
#include "page_painter.h"
#include "text_painter.h"

#include <text/utf.h>

#include <cairo-pdf.h>

#include <map>
#include <memory>
#include <optional>

namespace sheetserver::render {

namespace {

struct SelectedPage {
    size_t job = 0;  // index into the sheets to render
    size_t page = 0; // index into that layout's pages
};

std::string sheet_label(const model::Worksheet& sheet) {
    return "sheet \"" + text::utf8_from_utf16(sheet.name()) + "\"";
}

bool spans(const model::Span& span, int32_t limit) {
    return span.first >= 1 && span.first <= span.last && span.last <= limit;
}

// What drawing relies on: paper to draw on, and pages inside the sheet's grid.
model::Status check_layout(const layout::SheetLayout& layout, const model::Worksheet& sheet) {
    if (!(layout.paper_width > 0 && layout.paper_height > 0 && layout.paper_width < 1e5 &&
          layout.paper_height < 1e5))
        return model::Error{"cannot print " + sheet_label(sheet) + ": the paper is " +
                            std::to_string(layout.paper_width) + " by " +
                            std::to_string(layout.paper_height) + " points"};
    for (const layout::Page& page : layout.pages) {
        const bool inside = spans(page.rows, model::k_max_rows) &&
                            spans(page.columns, model::k_max_columns) &&
                            (!page.title_rows || spans(*page.title_rows, model::k_max_rows)) &&
                            (!page.title_columns || spans(*page.title_columns, model::k_max_columns));
        if (!inside)
            return model::Error{"cannot print page " + std::to_string(page.number) + " of " +
                                sheet_label(sheet) + ": its rows or columns lie outside the sheet"};
    }
    return {};
}

} // namespace

model::Result<std::string> render_pdf(std::span<const SheetToRender> sheets, const RenderOptions& options) {
    std::vector<SelectedPage> selected;
    int64_t counted = 0;
    for (size_t job = 0; job < sheets.size(); ++job) {
        if (sheets[job].sheet_index >= sheets[job].book.sheet_count())
            return model::Error{"cannot print sheet number " + std::to_string(sheets[job].sheet_index + 1) +
                                ": the workbook has " + std::to_string(sheets[job].book.sheet_count()) +
                                " sheets"};
        if (auto checked = check_layout(sheets[job].layout, sheets[job].book.sheet(sheets[job].sheet_index));
            !checked)
            return checked.error();
        for (size_t page = 0; page < sheets[job].layout.pages.size(); ++page) {
            ++counted;
            if (counted >= options.from_page && counted <= options.to_page)
                selected.push_back({job, page});
        }
    }
    if (selected.empty()) {
        if (counted == 0)
            return model::Error{"nothing to print: the sheets show no cells"};
        return model::Error{"nothing to print: pages " + std::to_string(options.from_page) + " to " +
                            std::to_string(options.to_page) + " are not among the " +
                            std::to_string(counted) + " pages"};
    }

    std::string bytes;
    const layout::SheetLayout& first = sheets[selected.front().job].layout;
    auto surface = create_pdf_surface(bytes, first.paper_width, first.paper_height);
    if (!surface)
        return surface.error();
    if (!options.title.empty())
        cairo_pdf_surface_set_metadata(surface->get(), CAIRO_PDF_METADATA_TITLE, options.title.c_str());
    auto context = create_context(*surface);
    if (!context)
        return context.error();
    auto text = TextPainter::create(*context);
    if (!text)
        return text.error();
    FillPainter fills;
    cairo_t* cr = context->get();

    std::map<const model::Workbook*, std::unique_ptr<ValueFormatter>> formatters;
    std::optional<PagePainter> painter;
    size_t painter_job = 0;
    const std::u16string date = header_date_text(options.printed_at),
                         time = header_time_text(options.printed_at);
    for (const SelectedPage& chosen : selected) {
        const SheetToRender& job = sheets[chosen.job];
        const model::Worksheet& sheet = job.book.sheet(job.sheet_index);
        if (!painter || painter_job != chosen.job) {
            auto& formatter = formatters[&job.book];
            if (!formatter)
                formatter = std::make_unique<ValueFormatter>(job.book);
            painter.emplace(PaintTools{*text, fills}, *formatter, job.book, job.sheet_index, job.layout);
            painter_job = chosen.job;
        }
        const layout::Page& page = job.layout.pages[chosen.page];
        cairo_pdf_surface_set_size(surface->get(), job.layout.paper_width, job.layout.paper_height);
        HeaderFooterFields fields{
            page.number, int32_t(job.layout.pages.size()), date, time, options.file_name, options.folder,
            sheet.name()};
        if (auto painted = painter->paint(cr, page, fields); !painted)
            return model::Error{"cannot draw page " + std::to_string(chosen.page + 1) + " of " +
                                sheet_label(sheet) + ": " + painted.error().message};
        cairo_show_page(cr);
        if (cairo_status_t status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS)
            return model::Error{"cannot draw page " + std::to_string(chosen.page + 1) + " of " +
                                sheet_label(sheet) + ": " + std::string(status_text(status))};
    }
    painter.reset();
    context->reset();
    cairo_surface_finish(surface->get());
    if (cairo_status_t status = cairo_surface_status(surface->get()); status != CAIRO_STATUS_SUCCESS)
        return model::Error{"cannot finish the PDF: " + std::string(status_text(status))};
    surface->reset();
    return bytes;
}

} // namespace sheetserver::render
