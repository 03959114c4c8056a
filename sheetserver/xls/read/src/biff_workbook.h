#pragma once
// From a BIFF workbook stream (any version) to the workbook model.

#include "model/workbook.h"
#include "xls/read/result.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sheetserver::xls {

// The BIFF version of a stream: 2, 3, 4, 5 (BIFF7 reads as 5) or 8.
enum class BiffVersion : std::uint8_t { Biff2 = 2, Biff3 = 3, Biff4 = 4, Biff5 = 5, Biff8 = 8 };

// Reads a whole workbook stream (globals and sheets, or a single BIFF2-4 worksheet) into `book`.
// `stream` may be decrypted in place. `in_workbook_stream` says the stream was named "Workbook"
// (BIFF8) rather than "Book" (BIFF5), for streams whose BOF does not say. A BIFF2-4 stream is one
// worksheet without a name; it gets `bare_sheet_name` (the file's name, as the server does).
Result<void> read_biff_stream(std::span<std::uint8_t> stream, bool in_workbook_stream, model::Workbook& book,
                              std::u16string_view password, std::u16string_view bare_sheet_name);

} // namespace sheetserver::xls
