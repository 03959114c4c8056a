#include "recalculation.h"

#include "formula/calculator.h"

#include <chrono>
#include <ctime>

namespace sheetserver::automation {

double current_date_serial(const model::Workbook& book) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Days since 1970-01-01 in local time, then the epoch of the book's date system.
    const double seconds = double(now) + double(local.tm_gmtoff);
    const double unix_days = seconds / 86400.0;
    return unix_days + (book.date_system() == model::DateSystem::System1904 ? 24107.0 : 25569.0);
}

RecalculationAfterPut::~RecalculationAfterPut() {
    if (!m_sheet.book || m_sheet.book->closed || !m_sheet.sheet)
        return;
    model::Workbook& book = m_sheet.workbook();
    auto index = book.index_of(*m_sheet.sheet);
    if (!index)
        return;
    if (!m_sheet.book->calculator) {
        // In a book without formulas nothing depends on the put; the calculator (whose making
        // walks every cell) waits for the first put after a formula is stored.
        bool formulas = false;
        for (std::size_t sheet = 0; sheet < book.sheet_count() && !formulas; ++sheet)
            formulas = book.sheet(sheet).holds_formulas();
        if (!formulas)
            return;
        m_sheet.book->calculator = std::make_shared<formula::Calculator>(book);
    }
    // Cycles get the result 0, as the server shows them; nothing else is asked of the caller.
    (void)m_sheet.book->calculator->cells_changed(*index, m_range, current_date_serial(book));
}

} // namespace sheetserver::automation
