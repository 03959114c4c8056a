#pragma once

// The built-in names that carry page setup: Print_Area and Print_Titles of each sheet, with the
// SUPBOOK and EXTERNSHEET records their references go through.

#include "model/workbook.h"
#include "record_writer.h"

namespace sheetserver::xls {

// Writes nothing when no sheet has a print area or print titles and no formula refers to a sheet
// (need_sheet_table false).
void write_defined_names(RecordWriter& writer, const model::Workbook& book, bool need_sheet_table);

} // namespace sheetserver::xls
