#include "xls/write/workbook_writer.h"

#include "compound_file.h"
#include "defined_names.h"
#include "files/atomic_file.h"
#include "record_writer.h"
#include "shared_strings.h"
#include "sheet_records.h"
#include "style_records.h"
#include "xls/format/record_ids.h"
#include "xls/format/record_values.h"

#include <algorithm>
#include <limits>

namespace sheetserver::xls {

namespace {

void put_u16_record(RecordWriter& writer, std::uint16_t id, std::uint16_t value) {
    std::uint8_t data[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    writer.record(id, data, 2);
}

//   WINDOW1  position and size in twips (2 each), flags (2: 0x08 horizontal scroll bar, 0x10
//            vertical scroll bar, 0x20 sheet tabs), active sheet (2), first visible tab (2),
//            selected sheets (2), tab bar width ratio (2)
void put_window1(RecordWriter& writer, std::size_t active_sheet) {
    writer.begin_record(biff::window1);
    ByteBuffer& out = writer.stream();
    out.u16(0x0168);
    out.u16(0x001E);
    out.u16(0x3A5C);
    out.u16(0x23BE);
    out.u16(0x0038);
    out.u16(static_cast<std::uint16_t>(active_sheet));
    out.u16(0);
    out.u16(1);
    out.u16(0x0258);
    writer.end_record();
}

//   BOUNDSHEET  stream offset of the sheet's BOF (4), visibility (1), kind (1: 0 worksheet),
//               name (8-bit length, flags, characters)
// Returns where the offset goes, to be filled in once the sheet's position is known.
std::size_t put_bound_sheet(RecordWriter& writer, const model::Worksheet& sheet) {
    writer.begin_record(biff::bound_sheet);
    ByteBuffer& out = writer.stream();
    std::size_t offset_at = out.size();
    out.u32(0);
    out.u8(static_cast<std::uint8_t>(sheet.visibility()));
    out.u8(0);
    std::u16string_view name = sheet.name();
    put_short_string(out, name.substr(0, 31));
    writer.end_record();
    return offset_at;
}

} // namespace

namespace {

// What a sheet's records are expected to take, to size the buffer at once rather than double
// and copy it on the way: a cell's record takes 10 to 18 bytes (14 for a number or a text), a
// row's 20, and a plain sheet's other records (page setup, window, selection) under the
// allowance; a book of many empty sheets reserves little.
constexpr std::size_t k_sheet_bytes_besides_cells = 4 * 1024;
constexpr std::size_t k_bytes_per_cell = 14;
constexpr std::size_t k_bytes_per_row = 20;
constexpr std::size_t k_texts_reserved_at_most = std::size_t(1) << 16;

std::size_t expected_sheet_bytes(const model::Worksheet& sheet) {
    std::size_t rows = 0;
    if (std::optional<model::CellRange> used = sheet.used_range())
        rows = std::size_t(used->row_count());
    return k_sheet_bytes_besides_cells + k_bytes_per_cell * sheet.stored_cell_count() +
           k_bytes_per_row * rows;
}

// The stream in its two parts: the globals, whose sheet offsets count from the globals' start,
// and the sheets that follow them.
struct StreamParts {
    ByteBuffer globals;
    ByteBuffer sheets;
};

WriteResult<StreamParts> stream_parts(const model::Workbook& book) {
    if (book.sheet_count() == 0)
        return model::Error{"the workbook has no sheets"};
    if (book.sheet_count() > 65535)
        return model::Error{"the workbook has more sheets than a file can hold"};

    // Sheets first, into their own buffer, so that the shared strings are complete when the
    // globals are written; the sheet offsets in the globals are filled in then.
    StreamParts parts;
    std::size_t expected = 0;
    std::size_t cells = 0;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        expected += expected_sheet_bytes(book.sheet(i));
        cells += book.sheet(i).stored_cell_count();
    }
    parts.sheets.reserve(expected);
    // The string table starts at half the cells, up to a limit (1 MiB of slots), rather than
    // growing to it in eight steps of re-placing every text.
    SharedStrings strings;
    strings.reserve(std::min(cells / 2, k_texts_reserved_at_most));
    RecordWriter sheets_writer(parts.sheets);
    std::vector<std::size_t> sheet_starts;
    bool refers_to_sheets = false;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        sheet_starts.push_back(parts.sheets.size());
        SheetWriteOutcome outcome = write_worksheet(sheets_writer, book, book.sheet(i), strings,
                                                    {.is_active = i == book.active_sheet()});
        refers_to_sheets = refers_to_sheets || outcome.refers_to_sheets;
    }

    ByteBuffer& stream = parts.globals;
    stream.reserve(64 * 1024 + strings.unique_count() * 16);
    RecordWriter writer(stream);
    write_beginning_of_file(writer, biff::substream_globals);
    put_u16_record(writer, biff::interface_header, 1200); //: code page
    put_u16_record(writer, biff::menu_count, 0);          // MMS
    writer.empty_record(biff::interface_end);
    put_u16_record(writer, biff::codepage, 1200);        // text is UTF-16 throughout
    put_u16_record(writer, biff::double_stream_file, 0); // no second stream
    put_u16_record(writer, biff::window_protect, 0);
    put_u16_record(writer, biff::protect, 0);
    put_u16_record(writer, biff::password, 0);
    put_window1(writer, book.active_sheet());
    put_u16_record(writer, biff::backup, 0);
    put_u16_record(writer, biff::hide_objects, 0);
    put_u16_record(writer, biff::date_mode, book.date_system() == model::DateSystem::System1904 ? 1 : 0);
    put_u16_record(writer, biff::precision, 1);
    put_u16_record(writer, biff::refresh_all, 0);
    put_u16_record(writer, biff::book_bool, 0);
    write_fonts(writer, book.fonts());
    write_number_formats(writer, book.number_formats());
    write_extended_formats(writer, book.styles(), book.fonts().size());
    write_cell_styles(writer);
    write_palette(writer, book.palette());
    put_u16_record(writer, biff::use_self_references, 1);
    std::vector<std::size_t> offset_slots;
    for (std::size_t i = 0; i < book.sheet_count(); ++i)
        offset_slots.push_back(put_bound_sheet(writer, book.sheet(i)));
    write_defined_names(writer, book, refers_to_sheets);
    strings.write(writer);
    writer.empty_record(biff::end_of_file);

    std::size_t globals_size = stream.size();
    if (globals_size + parts.sheets.size() > std::numeric_limits<std::uint32_t>::max() - 4096)
        return model::Error{"the workbook is too large for an .xls file (over 4 GiB of records)"};
    for (std::size_t i = 0; i < sheet_starts.size(); ++i)
        stream.patch_u32(offset_slots[i], static_cast<std::uint32_t>(globals_size + sheet_starts[i]));
    return parts;
}

} // namespace

WriteResult<std::vector<std::uint8_t>> workbook_stream(const model::Workbook& book) {
    StreamParts parts = TRY(stream_parts(book));
    parts.globals.bytes(parts.sheets.data(), parts.sheets.size());
    return parts.globals.take();
}

WriteResult<std::vector<std::uint8_t>> workbook_file_bytes(const model::Workbook& book) {
    StreamParts parts = TRY(stream_parts(book));
    ContainerStream workbook{
        u"Workbook",
        {{parts.globals.data(), parts.globals.size()}, {parts.sheets.data(), parts.sheets.size()}}};
    std::vector<std::uint8_t> file = build_compound_file({&workbook, 1});
    if (file.empty())
        return model::Error{"the workbook is too large for an .xls file"};
    return file;
}

WriteStatus write_workbook_file(const model::Workbook& book, const std::string& path) {
    auto bytes = workbook_file_bytes(book);
    if (!bytes)
        return model::Error{"cannot save \"" + path + "\": " + bytes.error().message};
    if (model::Status replaced = files::replace_file(path, bytes.value()); !replaced)
        return replaced.error();
    return {};
}

} // namespace sheetserver::xls
