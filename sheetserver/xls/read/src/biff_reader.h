#pragma once
// The BIFF reader: a driver (biff_workbook.cpp) that passes each record of a stream to the one
// function that reads it, found through a table (biff_record_tables.cpp). The functions are in
// files by what they read: the workbook globals, the defined names, the cells, the formulas, the
// rows and columns, the page setup and the sheet's window.

#include "biff_records.h"
#include "biff_styles.h"
#include "biff_workbook.h"
#include "codepage.h"
#include "consumed_bytes.h"
#include "plain_cells.h"
#include "shared_strings.h"

#include "model/workbook.h"
#include "xls/format/record_ids.h"
#include "xls/format/record_values.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sheetserver::xls {

// Limits on what one sheet may declare, far above what real files hold (the server allows 1026
// manual breaks each way; the corpus's most merged file has 1140 areas), so that a hostile file
// cannot make the model's per-area work quadratic.
inline constexpr std::size_t k_max_merged_areas = 16384;
inline constexpr std::size_t k_max_page_breaks = 1026;
inline constexpr std::size_t k_max_sheets = 4096;

struct SheetEntry {
    std::u16string name;
    std::uint32_t offset = 0;
    model::Visibility visibility = model::Visibility::Visible;
    std::uint8_t type = 0;                  // 0 worksheet, 1 macro sheet, 2 chart, 6 module
    std::optional<std::size_t> model_index; // where it went in the book
};

struct NameEntry {
    std::u16string text;
    std::uint8_t builtin = 0xFF; // biff::builtin_print_area, biff::builtin_print_titles
    std::uint16_t sheet = 0;     // 1-based, 0 global
    std::vector<std::uint8_t> tokens;
};

struct Area {
    std::int32_t first_row, last_row, first_column, last_column; // 0-based
};

struct SharedFormula {
    std::int32_t first_row, last_row, first_column, last_column;
    bool relative; // SHRFMLA tokens are relative to each cell; ARRAY tokens are plain
    std::vector<std::uint8_t> tokens;
};

// The row, column (0-based) and XF at the start of every cell record.
struct CellHeader {
    std::int32_t row = 0, column = 0;
    std::uint16_t xf = 0;
};

// What one sheet's records have said so far that is applied when the sheet ends, or that later
// records refer back to.
struct SheetState {
    model::Worksheet* sheet = nullptr;
    std::optional<std::pair<std::int32_t, std::int32_t>> pending_string; // formula awaiting STRING
    // Shared and array formulas; a cell names one by a cell inside its range (the cell where the
    // record was written, not always the range's first cell). Keyed by the cell whose FORMULA
    // record the SHRFMLA or ARRAY record follows, which is the cell the others name.
    std::map<std::pair<std::int32_t, std::int32_t>, SharedFormula> shared;
    std::pair<std::int32_t, std::int32_t> last_formula_cell{-1, -1};
    struct Waiting {
        std::int32_t row, column, base_row, base_column;
    };
    std::vector<Waiting> waiting_shared; // cells whose SHRFMLA or ARRAY record follows
    std::uint16_t biff2_xf = 0;
    std::uint8_t active_pane = 3;
    std::map<std::uint8_t, model::CellAddress> pane_selection;
    std::optional<std::uint16_t> zoom;
    std::uint16_t zoom_normal = 0, zoom_preview = 0;
    double default_row_height_points = 12.75;
    model::PageSetup setup;
    model::WindowSettings window;
    bool fit_to_page = false;
    std::vector<Area> merges;
    std::size_t horizontal_breaks = 0, vertical_breaks = 0;
    PendingCells pending; // plain cell records not loaded yet
};

class BiffReader;

// What a sheet record reaches of the plain cells noted and not loaded yet (see plain_cells.h):
// the noted cells are loaded before a record that reaches them is read.
enum class Reach : std::uint8_t {
    Nothing,
    OneCell,    // the cell its row and column name
    RowFrom,    // its row, from its column on
    WholeRow,   // every cell of its row
    Everything, // cells elsewhere, or the look of whole columns
};

struct SheetRecordReader {
    std::uint16_t type;
    void (BiffReader::*read)(const Record&, SheetState&);
    Reach reach = Reach::Nothing;
    bool biff2_only = false;
    // A record that may stand between a FORMULA and the STRING of its result.
    bool keeps_pending_string = false;
};

struct GlobalsRecordReader {
    std::uint16_t type;
    Result<void> (BiffReader::*read)(const Record&);
};

class BiffReader {
  public:
    BiffReader(std::span<std::uint8_t> stream, bool in_workbook_stream, model::Workbook& book,
               std::u16string_view password, std::u16string_view bare_sheet_name)
        : m_stream(stream), m_in_workbook_stream(in_workbook_stream), m_book(book), m_password(password),
          m_bare_sheet_name(bare_sheet_name), m_styles(book) {}

    Result<void> run();

  private:
    // The driver (biff_workbook.cpp).
    Result<void> read_workbook_globals();
    Result<void> read_bare_worksheet();
    // `extent`: how many bytes from the sheet's start on may be its own (an upper bound).
    Result<void> read_sheet(SheetEntry& entry, std::size_t extent);
    void read_sheet_record(const Record& record, SheetState& state);
    bool must_load_pending_before(const Record& record, const PendingCells& pending) const;
    PlainCellReader plain_cell_reader() const {
        return PlainCellReader(m_stream, m_shared.strings(), m_shared.characters(), m_styles);
    }
    void finish_sheet(SheetState& state);
    void choose_active_sheet();
    // Where the first worksheet from m_sheets[first] on starts (the stream's size when none does):
    // the bytes from there on are still to be read.
    std::size_t first_sheet_offset_from(std::size_t first) const;

    // The tables of the record readers (biff_record_tables.cpp); nullptr for a record not read.
    static const SheetRecordReader* sheet_record_reader(std::uint16_t type);
    static const GlobalsRecordReader* globals_record_reader(std::uint16_t type);

    // The workbook globals (biff_globals_records.cpp).
    Result<void> read_file_pass(const Record& record);
    Result<void> read_codepage(const Record& record);
    Result<void> read_date_mode(const Record& record);
    Result<void> read_font(const Record& record);
    Result<void> read_font_colour_biff2(const Record& record);
    Result<void> read_format(const Record& record);
    Result<void> read_extended_format(const Record& record);
    Result<void> read_palette(const Record& record);
    Result<void> read_bound_sheet(const Record& record);
    Result<void> read_window1(const Record& record);
    Result<void> read_shared_strings(const Record& record);
    std::size_t read_shared_strings_in_place(std::size_t offset);

    // Defined names and the references they make (biff_defined_names.cpp).
    Result<void> read_external_sheet(const Record& record);
    Result<void> read_supporting_book(const Record& record);
    Result<void> read_name(const Record& record);
    std::vector<Area> areas_of(const NameEntry& name) const;
    bool refers_to_sheet(std::int32_t externsheet_index, std::int32_t tab) const;
    std::optional<std::u16string> sheet_prefix(int index) const;
    std::optional<std::u16string> name_text(int index) const;
    void apply_names();

    // Cells (biff_cell_records.cpp).
    bool read_cell_header(BodyReader& body, const SheetState& state, CellHeader& cell) const;
    void set_cell(SheetState& state, const CellHeader& cell, const model::CellValue& value);
    void set_number(SheetState& state, const CellHeader& cell, double number);
    void set_text(SheetState& state, const CellHeader& cell, std::u16string_view text);
    void set_style(SheetState& state, const CellHeader& cell);
    void read_cell_xf_index_biff2(const Record& record, SheetState& state);
    void read_integer_biff2(const Record& record, SheetState& state);
    void read_number(const Record& record, SheetState& state);
    void read_rk(const Record& record, SheetState& state);
    void read_multiple_rk(const Record& record, SheetState& state);
    void read_label(const Record& record, SheetState& state);
    void read_label_sst(const Record& record, SheetState& state);
    void read_bool_error(const Record& record, SheetState& state);
    void read_blank(const Record& record, SheetState& state);
    void read_multiple_blank(const Record& record, SheetState& state);

    // Formulas (biff_formula_records.cpp).
    void read_formula(const Record& record, SheetState& state);
    void read_string(const Record& record, SheetState& state);
    void read_shared_formula(const Record& record, SheetState& state);
    std::optional<std::u16string> decode_formula(std::span<const std::uint8_t> tokens, std::int32_t row,
                                                 std::int32_t column, bool shared);

    // Rows and columns (biff_row_column_records.cpp).
    void read_row(const Record& record, SheetState& state);
    bool row_record_changes_nothing(std::size_t offset, const SheetState& state) const;
    void read_default_row_height(const Record& record, SheetState& state);
    void read_column_info(const Record& record, SheetState& state);
    void read_column_width_biff2(const Record& record, SheetState& state);
    void read_default_column_width(const Record& record, SheetState& state);
    void read_standard_width(const Record& record, SheetState& state);
    void read_merged_cells(const Record& record, SheetState& state);

    // Page setup (biff_page_setup_records.cpp).
    void read_setup(const Record& record, SheetState& state);
    void read_sheet_bools(const Record& record, SheetState& state);
    void read_margin(const Record& record, SheetState& state);
    void read_page_option(const Record& record, SheetState& state);
    void read_header_footer(const Record& record, SheetState& state);
    void read_page_breaks(const Record& record, SheetState& state);

    // The sheet's window (biff_window_records.cpp).
    void read_window2(const Record& record, SheetState& state);
    void read_window2_biff2(const Record& record, SheetState& state);
    void read_zoom(const Record& record, SheetState& state);
    void read_pane(const Record& record, SheetState& state);
    void read_selection(const Record& record, SheetState& state);

    std::u16string decode_bytes(std::string_view bytes) { return m_decoder.decode(bytes); }
    // A text of the stream's version: BIFF8's Unicode string, else bytes in the code page.
    std::u16string read_text(BodyReader& reader, CountSize count_size) {
        if (m_version == BiffVersion::Biff8)
            return read_unicode_string(reader, count_size);
        return decode_bytes(read_byte_string(reader, count_size));
    }
    bool biff2() const { return m_version == BiffVersion::Biff2; }
    bool biff8() const { return m_version == BiffVersion::Biff8; }
    int version_number() const { return int(m_version); }

    std::span<std::uint8_t> m_stream;
    ConsumedBytes m_consumed; // what the reader has read for the last time goes back through this
    bool m_in_workbook_stream;
    model::Workbook& m_book;
    std::u16string_view m_password;
    std::u16string m_bare_sheet_name;
    BiffVersion m_version = BiffVersion::Biff8;
    CodePageDecoder m_decoder{1252};
    StyleMapper m_styles;
    std::vector<SheetEntry> m_sheets;
    std::vector<std::pair<std::size_t, std::size_t>> m_parsed; // stream ranges of the sheets read
    std::vector<NameEntry> m_names;
    SharedStringTable m_shared;
    std::vector<std::int32_t> m_externsheet_tab;   // BIFF8 EXTERNSHEET index -> first sheet (or -1)
    std::vector<std::uint16_t> m_externsheet_book; // BIFF8 EXTERNSHEET index -> its SUPBOOK
    std::vector<bool> m_supbook_is_this_workbook;  // BIFF8 SUPBOOKs in order
    // Another workbook a SUPBOOK links to: its file name (without folders) and its sheets' names;
    // empty for this workbook, add-ins and the rest (by SUPBOOK, as m_supbook_is_this_workbook).
    struct LinkedBook {
        std::u16string file;
        std::vector<std::u16string> sheets;
    };
    std::vector<LinkedBook> m_linked_books;
    std::uint16_t m_active_tab = 0;
};

} // namespace sheetserver::xls
