// Window: the window of a workbook. It has no pixels in this server, but its view of the
// active sheet is kept (and saved with the sheet).
#include "dispatch_object.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

namespace sheetserver::automation {

namespace {

class Window final : public DispatchObject<Window> {
  public:
    Window(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book)
        : m_server(std::move(server)), m_book(std::move(book)) {}

    static std::span<const Row> member_rows();

  private:
    Result<SheetHandle> shown_sheet() const {
        SheetHandle sheet = active_sheet_of(m_server, m_book);
        TRY(sheet.check());
        return sheet;
    }

    Status get_view(Call& call) {
        SheetHandle sheet = TRY(shown_sheet());
        call.set_result(static_cast<std::int32_t>(sheet.sheet->window().view));
        return {};
    }

    // 1 normal, 2 page break preview, 3 page layout.
    Status put_view(Call& call) {
        SheetHandle sheet = TRY(shown_sheet());
        std::int32_t code = TRY(call.int_value());
        if (code < 1 || code > 3)
            return Failure::exception("View must be 1 (normal), 2 (page break preview) or 3 (page layout); " +
                                          std::to_string(code) + " is none of them.",
                                      E_INVALIDARG);
        auto set = sheet.sheet->set_view(static_cast<model::SheetView>(code));
        if (!set)
            return model_failure("Cannot change the view", set.error());
        return {};
    }

    std::shared_ptr<ServerState> m_server;
    std::shared_ptr<OpenBook> m_book;
};

std::span<const Window::Row> Window::member_rows() {
    static const Row k_rows[] = {
        {{u"View", dispid::View, DISPATCH_PROPERTYGET, 0, 0}, &Window::get_view},
        {{u"View", dispid::View, DISPATCH_PROPERTYPUT, 0, 0}, &Window::put_view},
    };
    return k_rows;
}

} // namespace

ObjectRef make_window(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book) {
    return make_object<Window>(std::move(server), std::move(book));
}

} // namespace sheetserver::automation
