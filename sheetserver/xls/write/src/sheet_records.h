#pragma once

// One worksheet's substream, from BOF to EOF.

#include "model/workbook.h"
#include "record_writer.h"
#include "shared_strings.h"

#include <cstdint>
#include <optional>

namespace sheetserver::xls {

struct SheetWriteOptions {
    bool is_active = false;
};

struct SheetWriteOutcome {
    // A formula refers to another sheet, so the globals need the EXTERNSHEET table.
    bool refers_to_sheets = false;
};

// Appends the sheet's substream to the writer; texts go into the shared strings.
SheetWriteOutcome write_worksheet(RecordWriter& writer, const model::Workbook& book,
                                  const model::Worksheet& sheet, SharedStrings& strings,
                                  const SheetWriteOptions& options);

//   BOF  version (2: 0x0600), substream kind (2), build (2), year (2), file history (4),
//        lowest version that can read it (4)
void write_beginning_of_file(RecordWriter& writer, std::uint16_t kind);

// The 30-bit RK form of a number (integer or the top 30 bits of the double, either possibly
// divided by 100), or nullopt when the number needs all 64 bits.
std::optional<std::uint32_t> rk_value(double number);

// Column width in characters of the default font to the stored 1/256 units (which include the
// cell padding of 5 pixels at 7 pixels per character): 8.43 -> 2340, 15 -> 4022.
std::uint16_t stored_column_width(double characters);

} // namespace sheetserver::xls
