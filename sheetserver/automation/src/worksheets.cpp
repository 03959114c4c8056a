// Worksheets: the sheets of one workbook, by number from 1 or by name.
#include "dispatch_object.h"
#include "objects.h"
#include "recalculation.h"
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

    // Add(Before, After, Count, Type): Count new sheets (1 when omitted) before the sheet Before,
    // after the sheet After (worksheets of this book, one of the two at most) or before the active
    // one, the last of them made active and answered. Kinds other than a worksheet (xlWorksheet,
    // -4167) are not offered. Formulas that named a sheet by a name the new sheets take now read
    // them.
    Status add(Call& call) {
        if (m_book->closed)
            return closed_book_failure();
        model::Workbook& workbook = m_book->workbook;
        std::size_t position = workbook.active_sheet();
        const bool before = !call.argument(0).missing(), after = !call.argument(1).missing();
        if (before && after)
            return Failure::exception("Worksheets.Add places new sheets before one sheet or after one; "
                                      "give Before or After, not both.",
                                      E_INVALIDARG);
        if (before || after)
            position = TRY(place_of(call, before ? 0u : 1u)) + (after ? 1 : 0);
        std::int32_t count = 1;
        if (!call.argument(2).missing())
            count = TRY(call.int_argument(2));
        if (count < 1 || count > 255)
            return Failure::exception("Worksheets.Add adds 1 to 255 sheets at a time, not " +
                                          std::to_string(count) + ".",
                                      E_INVALIDARG);
        if (!call.argument(3).missing() && TRY(call.int_argument(3)) != k_worksheet_type)
            return Failure::exception("Worksheets.Add adds worksheets (Type -4167) only.", E_INVALIDARG);
        for (std::int32_t i = 0; i < count; ++i) {
            auto added = workbook.add_sheet(workbook.next_sheet_name(), position);
            if (!added) {
                recalculate_after_sheets_changed(*m_book); // for the sheets added before
                return model_failure("Cannot add a worksheet", added.error());
            }
            position = *added;
        }
        recalculate_after_sheets_changed(*m_book);
        if (auto shown = workbook.set_active_sheet(position); !shown)
            return model_failure("Cannot activate the new worksheet", shown.error());
        m_server->activate(m_book);
        call.set_result(make_worksheet(SheetHandle{m_server, m_book, &workbook.sheet(position)}).get());
        return {};
    }

    // The index of the sheet a Before or After argument names: a Worksheet of this book.
    Result<std::size_t> place_of(const Call& call, unsigned position) const {
        ArgumentView view = call.argument(position);
        std::optional<SheetHandle> sheet;
        if (view.type() == VT_DISPATCH)
            sheet = worksheet_identity(view.variant()->pdispVal);
        if (!sheet)
            return Failure::dispatch(DISP_E_TYPEMISMATCH, position);
        std::optional<std::size_t> index;
        if (sheet->book == m_book && sheet->sheet)
            index = m_book->workbook.index_of(*sheet->sheet);
        if (!index)
            return Failure::exception(std::string(position == 0 ? "Before" : "After") +
                                          " must be a worksheet of this workbook.",
                                      E_INVALIDARG);
        return *index;
    }

    static constexpr std::int32_t k_worksheet_type = -4167;

    std::shared_ptr<ServerState> m_server;
    std::shared_ptr<OpenBook> m_book;
};

std::span<const Worksheets::Row> Worksheets::member_rows() {
    static const Row k_rows[] = {
        {{u"Item", dispid::Item, DISPATCH_PROPERTYGET, 1, 0}, &Worksheets::get_item},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, 1, 0}, &Worksheets::get_item},
        {{u"Count", dispid::Count, DISPATCH_PROPERTYGET, 0, 0}, &Worksheets::get_count},
        {{u"Add", dispid::Add, DISPATCH_METHOD, 0, 4}, &Worksheets::add},
    };
    return k_rows;
}

} // namespace

ObjectRef make_worksheets(std::shared_ptr<ServerState> server, std::shared_ptr<OpenBook> book) {
    return make_object<Worksheets>(std::move(server), std::move(book));
}

} // namespace sheetserver::automation
