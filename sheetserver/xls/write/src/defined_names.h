#pragma once

// The built-in names that carry page setup: Print_Area and Print_Titles of each sheet, with the
// SUPBOOK and EXTERNSHEET records their references go through.

#include "model/workbook.h"
#include "record_writer.h"

namespace sheetserver::xls {

// Writes nothing when no sheet has a print area or print titles.
void write_defined_names(RecordWriter& writer, const model::Workbook& book);

} // namespace sheetserver::xls
