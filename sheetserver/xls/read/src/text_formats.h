#pragma once
// Workbooks from the text formats that reach users under a .xls name.

#include "model/workbook.h"
#include "xls/read/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace sheetserver::xls {

// Text bytes as UTF-16: by byte-order mark (UTF-8, UTF-16 LE/BE), else UTF-8 when the bytes are
// valid UTF-8, else the locale's code page (Windows-1252 where the locale's is UTF-8 or ASCII).
std::u16string decode_text_bytes(std::span<const std::uint8_t> bytes);

// CSV or tab-separated text: one sheet; the separator is a tab when the first line has one, else
// a comma, else a semicolon. Quoted fields may hold separators, quotes ("") and line breaks.
Result<void> read_delimited_text(std::span<const std::uint8_t> bytes, std::u16string sheet_name,
                                 model::Workbook& book);

// XML Spreadsheet 2003: worksheets, rows, cells with their data types, styles, merges, widths,
// heights, page setup and print areas.
Result<void> read_xml_spreadsheet(std::span<const std::uint8_t> bytes, std::u16string fallback_sheet_name,
                                  model::Workbook& book);

// HTML: the rows of the page's tables, in order, on one sheet (row and column spans merge).
Result<void> read_html_tables(std::span<const std::uint8_t> bytes, std::u16string sheet_name,
                              model::Workbook& book);

// A number as a text format writes it ("12", "-3.5", "1e3", "12%"); nullopt for anything else.
std::optional<double> parse_number_text(std::u16string_view text);

} // namespace sheetserver::xls
