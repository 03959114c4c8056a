#include "recalculation.h"

#include "formula/calculator.h"

#include <oleauto/bstr.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace sheetserver::automation {

namespace {

// Cells in a cycle get the result 0, as the server shows them; the server's operator is told
// once per recalculation, naming the sheets and cells (the first few of a long cycle).
void report_cycles(const model::Workbook& book, const formula::RecalculationReport& report) {
    if (report.circular.empty())
        return;
    constexpr size_t k_cells_named = 10;
    std::string cells;
    for (size_t i = 0; i < report.circular.size() && i < k_cells_named; ++i) {
        const formula::CellKey& key = report.circular[i];
        if (!cells.empty())
            cells += ", ";
        cells += oleauto::utf8_from_u16(book.sheet(key.sheet).name()) + "!" +
                 model::format_cell(key.cell, model::Anchoring::Relative);
    }
    if (report.circular.size() > k_cells_named)
        cells += " and " + std::to_string(report.circular.size() - k_cells_named) + " more";
    std::fprintf(stderr, "sheetserver: circular reference in %s: %s (their result is 0)\n",
                 oleauto::utf8_from_u16(book.name()).c_str(), cells.c_str());
}

// Made at the first change, or when a cycle is asked for: a book read from a file knows its cycles
// from then on without any formula evaluated (their stored results stay until a change). Only a
// recalculation tells standard error of a cycle, so that a change that makes the calculator and
// recalculates the cycle says so once.
formula::Calculator& calculator_of(OpenBook& book) {
    if (!book.calculator) {
        book.calculator = std::make_shared<formula::Calculator>(book.workbook);
        (void)book.calculator->find_cycles();
    }
    return *book.calculator;
}

bool holds_formulas(const model::Workbook& book) {
    for (std::size_t sheet = 0; sheet < book.sheet_count(); ++sheet)
        if (book.sheet(sheet).holds_formulas())
            return true;
    return false;
}

} // namespace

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
    // Whole array formulas were replaced (a part is refused before the change): the calculator
    // takes the range's cells up as what they now hold.
    m_sheet.sheet->unmark_array_formulas(m_range);
    // In a book without formulas nothing depends on the put; the calculator (whose making walks
    // every cell) waits for the first put after a formula is stored.
    if (!m_sheet.book->calculator && !holds_formulas(book))
        return;
    formula::Calculator& calculator = calculator_of(*m_sheet.book);
    report_cycles(book, calculator.cells_changed(*index, m_range, current_date_serial(book)));
}

Status refuse_change_of_part_of_an_array(const SheetHandle& sheet, const model::CellRange& range) {
    for (const model::CellRange& array : sheet.sheet->array_formulas())
        if (array.intersects(range) && !(range.contains(array.first) && range.contains(array.last)))
            return Failure::exception("You cannot change part of an array: the array formula of " +
                                      model::format_range(array, model::Anchoring::Relative) +
                                      " can only be changed as a whole.");
    return {};
}

void recalculate_after_sheets_changed(OpenBook& book) {
    if (book.closed)
        return;
    model::Workbook& workbook = book.workbook;
    report_cycles(workbook, calculator_of(book).sheets_changed(current_date_serial(workbook)));
}

std::optional<model::CellAddress> circular_reference_of(const SheetHandle& sheet) {
    if (!sheet.book || sheet.book->closed || !sheet.sheet)
        return std::nullopt;
    auto index = sheet.workbook().index_of(*sheet.sheet);
    if (!index || (!sheet.book->calculator && !holds_formulas(sheet.workbook())))
        return std::nullopt;
    for (const formula::CellKey& key : calculator_of(*sheet.book).circular_cells())
        if (key.sheet == *index)
            return key.cell;
    return std::nullopt;
}

} // namespace sheetserver::automation
