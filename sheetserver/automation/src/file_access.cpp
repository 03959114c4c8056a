#include "file_access.h"

#include <oleauto/bstr.h>

#include <filesystem>
#include <system_error>

#include <xls/read/read_workbook.h>
#include <xls/write/workbook_writer.h>

namespace sheetserver::automation {

namespace {

std::string absolute_path(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

Result<std::string> path_from_text(std::u16string_view name) {
    std::string path = oleauto::utf8_from_u16(name);
    if (!oleauto::is_well_formed_u16(name))
        return Failure::exception(
            "The file name \"" + path +
                "\" is not valid text (it holds a lone UTF-16 surrogate, shown as U+FFFD), "
                "so it names no file.",
            HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
    return path;
}

Result<model::Workbook> read_workbook(const std::string& path) {
    std::string full = absolute_path(path);
    const auto limit = model::workbook_memory_limit_from_environment();
    if (!limit)
        return Failure::exception("The server cannot open \"" + full + "\": " + limit.error().message + ".",
                                  E_INVALIDARG);
    auto book = xls::read_workbook_file(full, *limit);
    if (!book) {
        HRESULT code =
            book.error().kind == xls::ReadErrorKind::Io ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : E_FAIL;
        std::string message = book.error().message;
        if (message.find(xls::k_memory_limit_reached) != std::string::npos)
            message +=
                " (the server's " + std::string(model::k_memory_limit_variable) + " sets the limit, in MiB)";
        return Failure::exception(message, code);
    }
    model::Workbook workbook = std::move(book).value();
    workbook.set_saved_as(full, std::u16string(workbook.name()));
    return workbook;
}

Status write_workbook(const model::Workbook& book, const std::string& path) {
    auto written = xls::write_workbook_file(book, path);
    if (!written)
        return Failure::exception(written.error().message, E_FAIL);
    return {};
}

} // namespace sheetserver::automation
