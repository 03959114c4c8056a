// PageSetup: how a worksheet is printed; the orientation for now.
#include "dispatch_object.h"
#include "objects.h"

namespace sheetserver::automation {

namespace {

class PageSetup final : public DispatchObject<PageSetup> {
  public:
    explicit PageSetup(SheetHandle sheet) : m_sheet(std::move(sheet)) {}

    static std::span<const Row> member_rows();

  private:
    Status get_orientation(Call& call) {
        TRY_STATUS(m_sheet.check());
        call.set_result(static_cast<std::int32_t>(m_sheet.sheet->page_setup().orientation));
        return {};
    }

    Status put_orientation(Call& call) {
        TRY_STATUS(m_sheet.check());
        std::int32_t code = TRY_RESULT(call.int_value());
        if (code != static_cast<std::int32_t>(model::Orientation::Portrait) &&
            code != static_cast<std::int32_t>(model::Orientation::Landscape))
            return Failure::exception("Orientation must be 1 (portrait) or 2 (landscape); " +
                                          std::to_string(code) + " is neither.",
                                      E_INVALIDARG);
        model::PageSetup setup = m_sheet.sheet->page_setup();
        setup.orientation = static_cast<model::Orientation>(code);
        auto set = m_sheet.sheet->set_page_setup(setup);
        if (!set)
            return model_failure("Cannot set the page orientation", set.error());
        return {};
    }

    SheetHandle m_sheet;
};

std::span<const PageSetup::Row> PageSetup::member_rows() {
    static const Row rows[] = {
        {{u"Orientation", 0x86, DISPATCH_PROPERTYGET, 0, 0}, &PageSetup::get_orientation},
        {{u"Orientation", 0x86, DISPATCH_PROPERTYPUT, 0, 0}, &PageSetup::put_orientation},
    };
    return rows;
}

} // namespace

ObjectRef make_page_setup(SheetHandle sheet) {
    return make_object<PageSetup>(std::move(sheet));
}

} // namespace sheetserver::automation
