// Worksheet.PrintOut: the sheet laid out, its pages rendered to one PDF, and the PDF spooled as
// one job ("<book> - <sheet>") or written to the file the caller names.
#include "print_out.h"

#include "objects.h"

#include <layout/page_layout.h>
#include <model/dates.h>
#include <oleauto/bstr.h>
#include <print_module/print_module.h>

#include <optional>

namespace sheetserver::automation {

namespace {

// The caller's order of PrintOut's arguments.
enum Argument : unsigned {
    k_from,
    k_to,
    k_copies,
    k_preview,
    k_active_printer,
    k_print_to_file,
    k_collate,
    k_file_name,
    k_ignore_print_areas,
};

// A number argument that may be left out (omitted, Empty or Null).
Result<std::optional<std::int32_t>> optional_int(const Call& call, unsigned index) {
    ArgumentView view = call.argument(index);
    if (view.missing() || view.empty())
        return std::optional<std::int32_t>();
    std::int32_t value = TRY(to_int(view, index));
    return std::optional<std::int32_t>(value);
}

Result<std::u16string> optional_text(const Call& call, unsigned index) {
    ArgumentView view = call.argument(index);
    if (view.missing() || view.empty())
        return std::u16string();
    return to_text(view, index);
}

Failure refused(const std::string& what) {
    return Failure::exception(what, E_INVALIDARG);
}

struct PrintRequest {
    std::optional<std::int32_t> from, to, copies;
    std::u16string printer;
    bool to_file = false;
    bool collate = true;
    std::u16string file_name;
    bool ignore_print_areas = false;
};

Result<PrintRequest> read_arguments(const Call& call) {
    PrintRequest request;
    request.from = TRY(optional_int(call, k_from));
    request.to = TRY(optional_int(call, k_to));
    request.copies = TRY(optional_int(call, k_copies));
    bool preview = TRY(call.bool_argument(k_preview, false));
    request.printer = TRY(optional_text(call, k_active_printer));
    request.to_file = TRY(call.bool_argument(k_print_to_file, false));
    request.collate = TRY(call.bool_argument(k_collate, true));
    request.file_name = TRY(optional_text(call, k_file_name));
    request.ignore_print_areas = TRY(call.bool_argument(k_ignore_print_areas, false));

    if (preview)
        return refused("PrintOut cannot show a preview: this server has no screen to preview on.");
    if (request.from && *request.from < 1)
        return refused("PrintOut's From is the first page to print, counted from 1; " +
                       std::to_string(*request.from) + " is not a page.");
    if (request.to && *request.to < 1)
        return refused("PrintOut's To is the last page to print, counted from 1; " +
                       std::to_string(*request.to) + " is not a page.");
    if (request.from && request.to && *request.to < *request.from)
        return refused("PrintOut's To (" + std::to_string(*request.to) + ") comes before its From (" +
                       std::to_string(*request.from) + "): no page lies between them.");
    if (request.copies && *request.copies < 1)
        return refused("PrintOut cannot print " + std::to_string(*request.copies) +
                       " copies: the number of copies must be 1 or more.");
    if (request.to_file && request.file_name.empty())
        return refused("PrintOut was asked to print to a file but PrToFileName names none.");
    return request;
}

// The folder of a book's file ("/" separated), empty for a book never saved.
std::u16string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return oleauto::u16_from_utf8(slash == 0 ? std::string("/") : path.substr(0, slash));
}

} // namespace

Status print_worksheet(const SheetHandle& sheet, Call& call) {
    PrintRequest request = TRY(read_arguments(call));
    model::Workbook& book = sheet.workbook();
    model::Worksheet& worksheet = *sheet.sheet;
    std::string sheet_name = oleauto::utf8_from_u16(worksheet.name());
    std::string title = oleauto::utf8_from_u16(book.name()) + " - " + sheet_name;

    auto laid_out =
        layout::lay_out(book, worksheet,
                        request.ignore_print_areas ? layout::PrintAreas::Ignored : layout::PrintAreas::AsSet);
    if (!laid_out)
        return model_failure("Cannot print the sheet \"" + sheet_name + "\"", laid_out.error());
    if (laid_out->pages.empty())
        return Failure::exception("The sheet \"" + sheet_name +
                                  "\" has nothing to print: it holds no values, borders or fills.");

    auto printing = print_module::load();
    if (!printing)
        return Failure::exception(
            "Cannot print the sheet \"" + sheet_name + "\": " + printing.error().message, E_NOTIMPL);
    const print_module::Functions& module = **printing;
    render::RenderOptions options;
    if (request.from)
        options.from_page = *request.from;
    if (request.to)
        options.to_page = *request.to;
    options.file_name = book.name();
    options.folder = folder_of(book.path());
    options.printed_at = model::local_date_time_now();
    options.title = title;
    size_t index = *book.index_of(worksheet);
    render::SheetToRender job{book, index, *laid_out};
    auto pdf = module.render_pdf({&job, 1}, options);
    if (!pdf)
        return Failure::exception("Cannot print the sheet \"" + sheet_name + "\": " + pdf.error().message);

    if (request.to_file) {
        auto written = module.write_pdf_file(oleauto::utf8_from_u16(request.file_name), *pdf);
        if (!written)
            return Failure::exception(written.error().message);
        return {};
    }
    auto timeout = module.spool_timeout();
    if (!timeout)
        return Failure::exception("Cannot print the sheet \"" + sheet_name +
                                  "\": " + timeout.error().message);
    spool::JobRequest job_request;
    job_request.timeout = *timeout;
    job_request.destination = oleauto::utf8_from_u16(request.printer);
    job_request.title = title;
    job_request.copies = request.copies;
    job_request.collate = request.collate;
    auto submitted = module.submit_pdf(job_request, *pdf);
    if (!submitted)
        return Failure::exception("Cannot print the sheet \"" + sheet_name +
                                  "\": " + submitted.error().message);
    return {};
}

} // namespace sheetserver::automation
