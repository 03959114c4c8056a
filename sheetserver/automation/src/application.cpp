// Application: the server's root object, one per server process.
#include "dispatch_object.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

namespace sheetserver::automation {

namespace {

class Application final : public DispatchObject<Application> {
  public:
    explicit Application(std::shared_ptr<ServerState> server) : m_server(std::move(server)) {}

    static std::span<const Row> member_rows();

  private:
    Status get_workbooks(Call& call) {
        call.set_result(make_workbooks(m_server).get());
        return {};
    }
    // The active objects are nothing (a null object) while no workbook is open, as the server
    // reports them; a client's holder then stays empty.
    Status get_active_workbook(Call& call) {
        call.set_result(m_server->active ? make_workbook(m_server, m_server->active).get() : nullptr);
        return {};
    }
    Status get_active_sheet(Call& call) {
        if (!m_server->active) {
            call.set_result(static_cast<IDispatch*>(nullptr));
            return {};
        }
        call.set_result(make_worksheet(active_sheet_of(m_server, m_server->active)).get());
        return {};
    }
    Status get_active_cell(Call& call) {
        if (!m_server->active) {
            call.set_result(static_cast<IDispatch*>(nullptr));
            return {};
        }
        SheetHandle sheet = active_sheet_of(m_server, m_server->active);
        model::CellAddress cell = sheet.sheet->active_cell();
        call.set_result(make_range(sheet, model::single_cell_range(cell)).get());
        return {};
    }
    Status get_active_window(Call& call) {
        call.set_result(m_server->active ? make_window(m_server, m_server->active).get() : nullptr);
        return {};
    }
    // The server shows no window; Visible is kept so that a client reads back what it put.
    Status get_visible(Call& call) {
        call.set_result_bool(m_server->visible);
        return {};
    }
    Status put_visible(Call& call) {
        m_server->visible = TRY(call.bool_value());
        return {};
    }
    Status get_name(Call& call) { return call.set_result(std::u16string_view(u"sheetserver")); }

    std::shared_ptr<ServerState> m_server;
};

std::span<const Application::Row> Application::member_rows() {
    static const Row k_rows[] = {
        {{u"Workbooks", dispid::Workbooks, DISPATCH_PROPERTYGET, 0, 0}, &Application::get_workbooks},
        {{u"ActiveWorkbook", dispid::ActiveWorkbook, DISPATCH_PROPERTYGET, 0, 0},
         &Application::get_active_workbook},
        {{u"ActiveSheet", dispid::ActiveSheet, DISPATCH_PROPERTYGET, 0, 0}, &Application::get_active_sheet},
        {{u"ActiveCell", dispid::ActiveCell, DISPATCH_PROPERTYGET, 0, 0}, &Application::get_active_cell},
        {{u"ActiveWindow", dispid::ActiveWindow, DISPATCH_PROPERTYGET, 0, 0},
         &Application::get_active_window},
        {{u"Visible", dispid::Visible, DISPATCH_PROPERTYGET, 0, 0}, &Application::get_visible},
        {{u"Visible", dispid::Visible, DISPATCH_PROPERTYPUT, 0, 0}, &Application::put_visible},
        {{u"Name", dispid::Name, DISPATCH_PROPERTYGET, 0, 0}, &Application::get_name},
    };
    return k_rows;
}

} // namespace

ObjectRef make_application(std::shared_ptr<ServerState> server) {
    return make_object<Application>(std::move(server));
}

SheetHandle active_sheet_of(const std::shared_ptr<ServerState>& server,
                            const std::shared_ptr<OpenBook>& book) {
    model::Workbook& workbook = book->workbook;
    model::Worksheet* sheet = workbook.sheet_count() ? &workbook.sheet(workbook.active_sheet()) : nullptr;
    return SheetHandle{server, book, sheet};
}

Failure model_failure(const std::string& what, const model::Error& error) {
    return Failure::exception(what + ": " + error.message, E_INVALIDARG);
}

} // namespace sheetserver::automation
