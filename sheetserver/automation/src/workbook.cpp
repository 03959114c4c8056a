// Workbook: one open workbook; its sheets, closing and saving.
#include "dispatch_object.h"
#include "file_access.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

#include <oleauto/bstr.h>

#include <filesystem>
#include <system_error>

namespace sheetserver::automation {

namespace {

// The file formats SaveAs can write: omitted, the workbook format (56) and the default
// format code (-4143); both are written as .xls (BIFF8).
constexpr std::int32_t k_format_workbook_xls = 56;
constexpr std::int32_t k_format_default = -4143;

// An absolute path for a file name, with ".xls" added when the name has no extension.
Result<std::string> resolve_save_path(std::u16string_view filename) {
    std::filesystem::path path(TRY(path_from_text(filename)));
    if (!path.has_filename())
        return Failure::exception("Cannot save to \"" + path.string() + "\": the name of a file is needed.",
                                  E_INVALIDARG);
    if (!path.has_extension())
        path += ".xls";
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return Failure::exception("Cannot save to \"" + path.string() + "\": " + error.message() + ".");
    return absolute.lexically_normal().string();
}

class Workbook final : public DispatchObject<Workbook> {
  public:
    Workbook(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book)
        : m_server(std::move(server)), m_book(std::move(book)) {}

    static std::span<const Row> member_rows();

  private:
    Status check() const {
        if (m_book->closed)
            return closed_book_failure();
        return {};
    }

    Status get_worksheets(Call& call) {
        TRY(check());
        call.set_result(make_worksheets(m_server, m_book).get());
        return {};
    }

    Status get_active_sheet(Call& call) {
        TRY(check());
        call.set_result(make_worksheet(active_sheet_of(m_server, m_book)).get());
        return {};
    }

    Status save_to(const std::string& path) {
        TRY(write_workbook(m_book->workbook, path));
        std::u16string name = oleauto::u16_from_utf8(std::filesystem::path(path).filename().string());
        m_book->workbook.set_saved_as(path, std::move(name));
        return {};
    }

    // A book that was never saved goes under its own name into the current directory.
    Status save_in_place() {
        if (m_book->workbook.has_been_saved())
            return save_to(m_book->workbook.path());
        std::string path = TRY(resolve_save_path(m_book->workbook.name()));
        return save_to(path);
    }

    Status save(Call&) {
        TRY(check());
        return save_in_place();
    }

    Status save_as(Call& call) {
        TRY(check());
        ArgumentView filename = call.argument(0);
        std::u16string name;
        bool named = !filename.missing() && !filename.empty();
        if (named)
            name = TRY(to_text(filename, 0));
        // An omitted Filename saves under the book's own name; a given but empty one is a mistake,
        // not a request for the current directory.
        if (named && name.empty())
            return Failure::exception("Workbook.SaveAs needs the name of a file; the name given is empty.",
                                      E_INVALIDARG);
        ArgumentView format = call.argument(1);
        if (!format.missing() && !format.empty()) {
            std::int32_t code = TRY(to_int(format, 1));
            if (code != k_format_workbook_xls && code != k_format_default)
                return Failure::exception(
                    "This server saves workbooks in the .xls format only (FileFormat 56); "
                    "FileFormat " +
                        std::to_string(code) + " is not supported.",
                    E_INVALIDARG);
        }
        for (unsigned position : {2u, 3u}) {
            ArgumentView password = call.argument(position);
            if (password.missing() || password.empty())
                continue;
            std::u16string text = TRY(to_text(password, position));
            if (!text.empty())
                return Failure::exception("This server cannot protect a workbook file with a password; "
                                          "save it without one.",
                                          E_INVALIDARG);
        }
        // Access mode: no change (1), shared (2) and exclusive (3) all write the same file.
        ArgumentView access = call.argument(6);
        if (!access.missing() && !access.empty()) {
            std::int32_t mode = TRY(to_int(access, 6));
            if (mode < 1 || mode > 3)
                return Failure::exception(
                    "AccessMode must be 1, 2 or 3; " + std::to_string(mode) + " is not.", E_INVALIDARG);
        }
        // Read-only recommendation, backup, conflict resolution, recent files and the text
        // options have no effect on an .xls file written by a server without a window.
        if (!named)
            return save_in_place();
        std::string path = TRY(resolve_save_path(name));
        return save_to(path);
    }

    // SaveChanges true saves first (under Filename when given); false or omitted discards the
    // changes, since there is nobody to ask.
    Status close(Call& call) {
        TRY(check());
        bool save_changes = TRY(call.bool_argument(0, false));
        if (save_changes) {
            ArgumentView filename = call.argument(1);
            std::u16string name;
            if (!filename.missing() && !filename.empty())
                name = TRY(to_text(filename, 1));
            if (name.empty()) {
                TRY(save_in_place());
            } else {
                std::string path = TRY(resolve_save_path(name));
                TRY(save_to(path));
            }
        }
        m_server->close(m_book);
        return {};
    }

    Status get_name(Call& call) { return call.set_result(std::u16string_view(m_book->workbook.name())); }
    Status get_full_name(Call& call) {
        if (!m_book->workbook.has_been_saved())
            return get_name(call);
        return call.set_result(std::u16string_view(oleauto::u16_from_utf8(m_book->workbook.path())));
    }
    Status get_path(Call& call) {
        std::string folder;
        if (m_book->workbook.has_been_saved())
            folder = std::filesystem::path(m_book->workbook.path()).parent_path().string();
        return call.set_result(std::u16string_view(oleauto::u16_from_utf8(folder)));
    }
    Status get_saved(Call& call) {
        TRY(check());
        call.set_result_bool(!m_book->workbook.is_dirty());
        return {};
    }

    std::shared_ptr<ServerState> m_server;
    std::shared_ptr<OpenBook> m_book;
};

std::span<const Workbook::Row> Workbook::member_rows() {
    static const Row k_rows[] = {
        {{u"Worksheets", dispid::Worksheets, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_worksheets},
        {{u"Sheets", dispid::Sheets, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_worksheets},
        {{u"ActiveSheet", dispid::ActiveSheet, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_active_sheet},
        {{u"Close", dispid::Close, DISPATCH_METHOD, 0, 3}, &Workbook::close},
        {{u"Save", dispid::Save, DISPATCH_METHOD, 0, 0}, &Workbook::save},
        {{u"SaveAs", dispid::SaveAs, DISPATCH_METHOD, 0, 12}, &Workbook::save_as},
        {{u"Name", dispid::Name, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_name},
        {{u"FullName", dispid::FullName, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_full_name},
        {{u"Path", dispid::Path, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_path},
        {{u"Saved", dispid::Saved, DISPATCH_PROPERTYGET, 0, 0}, &Workbook::get_saved},
    };
    return k_rows;
}

} // namespace

ObjectRef make_workbook(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book) {
    return make_object<Workbook>(std::move(server), std::move(book));
}

} // namespace sheetserver::automation
