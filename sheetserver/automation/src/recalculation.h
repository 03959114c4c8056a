// Recalculation after a change: Range.Value (what the library's Commit sends) leaves new values
// and formulas in a range, ClearContents and Clear empty one, and what depends on them is
// recalculated through the book's calculator, made at the first change or the first question
// for a cycle (a book opened from a file keeps its stored results until its first change). A recalculation
// that finds a cycle says so on the server's standard error, once, and Worksheet.CircularReference answers a
// cell of it.
#pragma once

#include "server_state.h"

#include <model/cell_reference.h>

#include <optional>

namespace sheetserver::automation {

// Recalculates when it goes out of scope, whichever way the change ends (a put that fails
// halfway has still changed the cells before the failure). The array formulas the range meets
// are no longer arrays: their cells hold what the change left.
class RecalculationAfterPut {
  public:
    RecalculationAfterPut(const SheetHandle& sheet, const model::CellRange& range)
        : m_sheet(sheet), m_range(range) {}
    ~RecalculationAfterPut();
    RecalculationAfterPut(const RecalculationAfterPut&) = delete;
    RecalculationAfterPut& operator=(const RecalculationAfterPut&) = delete;

  private:
    const SheetHandle& m_sheet;
    model::CellRange m_range;
};

// Fails, changing nothing, when a change of the range would change part of an array formula and
// not all of it (the server refuses that).
Status refuse_change_of_part_of_an_array(const SheetHandle& sheet, const model::CellRange& range);

// The sheets of a book were added, renamed or moved: the formulas that name a sheet resolve anew
// and are recalculated, with what depends on them.
void recalculate_after_sheets_changed(OpenBook& book);

// A cell of the sheet found in a cycle by the book's latest recalculations, or, before the first
// change of a book read from a file, among its formulas as the file holds them; nothing when none.
std::optional<model::CellAddress> circular_reference_of(const SheetHandle& sheet);

// The current moment as a date serial of the book's date system, in local time (NOW, TODAY).
double current_date_serial(const model::Workbook& book);

} // namespace sheetserver::automation
