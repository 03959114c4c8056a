// Worksheets: the sheets of one workbook, by number from 1 or by name.
#include "dispatch_object.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

#include <oleauto/bstr.h>

namespace sheetserver::automation {

namespace {

class Worksheets final : public DispatchObject<Worksheets> {
  public:
    Worksheets(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book)
        : m_server(std::move(server)), m_book(std::move(book)) {}

    static std::span<const Row> member_rows();

  private:
    Status get_item(Call& call) {
        if (m_book->closed)
            return closed_book_failure();
        model::Workbook& workbook = m_book->workbook;
        ArgumentView index = call.argument(0);
        std::optional<std::size_t> found;
        if (index.type() == VT_BSTR) {
            found = workbook.find_sheet(oleauto::bstr_view(index.variant()->bstrVal));
        } else {
            std::int32_t number = TRY(call.int_argument(0));
            if (number >= 1 && static_cast<std::size_t>(number) <= workbook.sheet_count())
                found = static_cast<std::size_t>(number - 1);
        }
        if (!found)
            return Failure::dispatch(DISP_E_BADINDEX, 0);
        call.set_result(make_worksheet(SheetHandle{m_server, m_book, &workbook.sheet(*found)}).get());
        return {};
    }

    Status get_count(Call& call) {
        if (m_book->closed)
            return closed_book_failure();
        call.set_result(static_cast<std::int32_t>(m_book->workbook.sheet_count()));
        return {};
    }

    std::shared_ptr<ServerState> m_server;
    std::shared_ptr<OpenBook> m_book;
};

std::span<const Worksheets::Row> Worksheets::member_rows() {
    static const Row k_rows[] = {
        {{u"Item", dispid::Item, DISPATCH_PROPERTYGET, 1, 0}, &Worksheets::get_item},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, 1, 0}, &Worksheets::get_item},
        {{u"Count", dispid::Count, DISPATCH_PROPERTYGET, 0, 0}, &Worksheets::get_count},
    };
    return k_rows;
}

} // namespace

ObjectRef make_worksheets(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book) {
    return make_object<Worksheets>(std::move(server), std::move(book));
}

} // namespace sheetserver::automation
