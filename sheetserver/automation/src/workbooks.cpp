// Workbooks: the open workbooks of the server, and the adding and opening of new ones.
#include "dispatch_object.h"
#include "file_access.h"
#include "objects.h"
#include <automation/dispatch_ids.h>

#include <oleauto/bstr.h>

namespace sheetserver::automation {

namespace {

// The template code for a workbook of a single worksheet.
constexpr std::int32_t k_template_worksheet = -4167;
constexpr int k_default_sheet_count = 3;

// Book names compare without regard to the case of ASCII letters, as sheet names do.
bool same_name(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

class Workbooks final : public DispatchObject<Workbooks> {
  public:
    explicit Workbooks(std::shared_ptr<ServerState> server) : m_server(std::move(server)) {}

    static std::span<const Row> member_rows();

  private:
    Status add(Call& call) {
        int sheets = k_default_sheet_count;
        ArgumentView template_argument = call.argument(0);
        if (!template_argument.missing() && !template_argument.empty()) {
            auto code = to_int(template_argument, 0);
            if (template_argument.type() == VT_BSTR || !code || *code != k_template_worksheet)
                return Failure::exception(
                    "Workbooks.Add takes no template here: omit Template, or pass -4167 "
                    "for a workbook of one worksheet.",
                    E_INVALIDARG);
            sheets = 1;
        }
        std::u16string name = u"Book" + model::to_u16(std::to_string(m_server->next_book_number++));
        auto book = std::make_shared<OpenBook>(model::Workbook::with_sheets(std::move(name), sheets));
        m_server->activate(book);
        call.set_result(make_workbook(m_server, book).get());
        return {};
    }

    Status open(Call& call) {
        std::u16string filename = TRY(call.text_argument(0));
        if (filename.empty())
            return Failure::exception(
                "Workbooks.Open needs the path of a workbook file; the name given is empty.", E_INVALIDARG);
        // Arguments 2 to 15 (update links, read-only, format, passwords, delimiter, ...) change
        // nothing for a server that reads .xls files and shows no window.
        std::string path = TRY(path_from_text(filename));
        auto workbook = read_workbook(path);
        if (!workbook)
            return workbook.take_error();
        auto book = std::make_shared<OpenBook>(std::move(workbook.value()));
        m_server->activate(book);
        call.set_result(make_workbook(m_server, book).get());
        return {};
    }

    Status get_count(Call& call) {
        call.set_result(static_cast<std::int32_t>(m_server->books.size()));
        return {};
    }

    Status get_item(Call& call) {
        ArgumentView index = call.argument(0);
        if (index.type() == VT_BSTR) {
            std::u16string_view wanted = oleauto::bstr_view(index.variant()->bstrVal);
            for (const auto& book : m_server->books) {
                if (same_name(book->workbook.name(), wanted)) {
                    call.set_result(make_workbook(m_server, book).get());
                    return {};
                }
            }
            return Failure::dispatch(DISP_E_BADINDEX, 0);
        }
        std::int32_t number = TRY(call.int_argument(0));
        if (number < 1 || static_cast<std::size_t>(number) > m_server->books.size())
            return Failure::dispatch(DISP_E_BADINDEX, 0);
        call.set_result(make_workbook(m_server, m_server->books[static_cast<std::size_t>(number - 1)]).get());
        return {};
    }

    std::shared_ptr<ServerState> m_server;
};

std::span<const Workbooks::Row> Workbooks::member_rows() {
    static const Row k_rows[] = {
        {{u"Add", dispid::Add, DISPATCH_METHOD, 0, 1}, &Workbooks::add},
        {{u"Open", dispid::Open, DISPATCH_METHOD, 1, 14}, &Workbooks::open},
        {{u"Count", dispid::Count, DISPATCH_PROPERTYGET, 0, 0}, &Workbooks::get_count},
        {{u"Item", dispid::Item, DISPATCH_PROPERTYGET, 1, 0}, &Workbooks::get_item},
        {{u"_Default", DISPID_VALUE, DISPATCH_PROPERTYGET, 1, 0}, &Workbooks::get_item},
    };
    return k_rows;
}

} // namespace

ObjectRef make_workbooks(std::shared_ptr<ServerState> server) {
    return make_object<Workbooks>(std::move(server));
}

} // namespace sheetserver::automation
