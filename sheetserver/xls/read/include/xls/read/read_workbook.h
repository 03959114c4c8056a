// Reading workbooks from files: the .xls formats of every version (BIFF2 to BIFF8, bare or in a
// compound file, encrypted with the default password too) and the text formats that reach users
// under a .xls name (XML Spreadsheet 2003, HTML tables, CSV and tab-separated text).
//
//     auto book = sheetserver::xls::read_workbook_file("/data/report.xls");
//     if (!book)
//         report(book.error().message);   // "/data/report.xls: the workbook is protected by a password ..."
//     else
//         use(book->sheet(book->active_sheet()));
//
// The reader holds no state between calls and is safe to call from several threads at once.
#pragma once

#include "model/workbook.h"
#include "xls/read/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sheetserver::xls {

// What the bytes of a file are, judged from their content (never from the file name).
enum class FileKind {
    CompoundFile, // an OLE2 compound file (holding a workbook stream, or something else)
    BareBiff,     // a BIFF2 to BIFF5 stream without a container
    XmlSpreadsheet,
    Html,
    DelimitedText, // CSV or tab-separated text
    Zip,           // an .xlsx, .ods or other zip archive
    Pdf,
    Png,
    Jpeg,
    Gif,
    Bmp,
    Tiff,
    Gzip,
    Bzip2,
    Xz,
    SevenZip,
    Rtf,
    Sylk,
    OtherXml, // an XML document that is not a spreadsheet
    Empty,
    Unknown, // binary bytes of no known kind
};

// Classifies bytes by their content.
FileKind detect_file_kind(std::span<const std::uint8_t> bytes);
// A short description for messages: "a zip archive (an .xlsx or .ods workbook, or another)", ...
std::string_view describe_file_kind(FileKind kind);

// Reads the workbook in the file at `path` (UTF-8, "/" separated).
//
// On success the workbook holds every worksheet (chart and macro sheets are left out), with its
// values, styles, sizes, merged areas, page breaks, page setup and window settings; a formula cell
// holds its last result and its formula text, decoded from the stored tokens, or the bare "=" when
// the tokens use something the decoder does not know (array constants, add-in functions, links to
// other workbooks; names and 3-D references in BIFF3-4; every formula of BIFF2). The book's name is
// the file name; its path is
// the given path (Workbook::set_saved_as) and it is clean.
//
// On failure the error's message starts with the path and says what is wrong
// ("…/a.xls: the file is empty", "…/b.xls is a zip archive …, not a workbook"); its kind tells
// password protection and foreign files apart from damage.
//
// The file is read whole; no file bigger than `max_file_size` (default 512 MiB) is read. Memory
// stays in proportion to the file's size whatever the file declares.
//
// Every cell and text stored is counted against a limit of memory for the workbook (by default
// model::default_workbook_memory_limit()); a file whose cells expand past it fails with a message
// naming the file and the limit, the reading stopped where the limit was reached.
Result<model::Workbook> read_workbook_file(const std::string& path);
Result<model::Workbook> read_workbook_file(const std::string& path, std::size_t memory_limit);
// Part of the message of a read stopped by the memory limit (a caller may add how to change it).
inline constexpr std::string_view k_memory_limit_reached = "that one workbook may take";

inline constexpr std::uint64_t k_default_max_file_size = 512ull << 20;

// The same for bytes already in memory; `display_name` (a path or file name) starts the messages
// and names the book.
Result<model::Workbook> read_workbook_bytes(std::span<const std::uint8_t> bytes,
                                            std::string_view display_name);
Result<model::Workbook> read_workbook_bytes(std::span<const std::uint8_t> bytes,
                                            std::string_view display_name, std::size_t memory_limit);

// For tests and tools: read with another password than the default one (an encrypted workbook
// whose password is not this fails as password-protected).
Result<model::Workbook> read_workbook_bytes_with_password(std::span<const std::uint8_t> bytes,
                                                          std::string_view display_name,
                                                          std::u16string_view password);

} // namespace sheetserver::xls
