// Which function reads which record: one table for the workbook globals, one for a worksheet,
// each looked up by the record's type in one step.
#include "biff_reader.h"

#include <array>

namespace sheetserver::xls {

namespace {

using R = BiffReader;

// Every record type read lies below this; a type at or above it is read by no one.
constexpr std::uint16_t k_type_limit = 0x0500;

// For each type below k_type_limit, 1 + its place in `readers`, or 0 when nothing reads it.
template <typename Reader, std::size_t N>
constexpr std::array<std::uint8_t, k_type_limit> index_of(const Reader (&readers)[N]) {
    static_assert(N < 255, "a reader's place must fit a byte");
    std::array<std::uint8_t, k_type_limit> index{};
    for (std::size_t i = 0; i < N; ++i) {
        if (readers[i].type >= k_type_limit || index[readers[i].type] != 0)
            throw "a record type is listed twice, or lies past k_type_limit"; // fails the build
        index[readers[i].type] = std::uint8_t(i + 1);
    }
    return index;
}

template <typename Reader, std::size_t N>
const Reader* find(const Reader (&readers)[N], const std::array<std::uint8_t, k_type_limit>& index,
                   std::uint16_t type) {
    if (type >= k_type_limit || index[type] == 0)
        return nullptr;
    return &readers[index[type] - 1];
}

} // namespace

const GlobalsRecordReader* BiffReader::globals_record_reader(std::uint16_t type) {
    static constexpr GlobalsRecordReader k_readers[] = {
        {biff::file_pass, &R::read_file_pass},
        {biff::codepage, &R::read_codepage},
        {biff::date_mode, &R::read_date_mode},
        {biff::font, &R::read_font},
        {biff::font_biff3, &R::read_font},
        {biff::font_colour_biff2, &R::read_font_colour_biff2},
        {biff::format_biff2, &R::read_format},
        {biff::format, &R::read_format},
        {biff::extended_format_biff2, &R::read_extended_format},
        {biff::extended_format_biff3, &R::read_extended_format},
        {biff::extended_format_biff4, &R::read_extended_format},
        {biff::extended_format, &R::read_extended_format},
        {biff::palette, &R::read_palette},
        {biff::bound_sheet, &R::read_bound_sheet},
        {biff::window1, &R::read_window1},
        {biff::external_sheet, &R::read_external_sheet},
        {biff::supporting_book, &R::read_supporting_book},
        {biff::name, &R::read_name},
        {biff::shared_strings, &R::read_shared_strings},
    };
    static constexpr auto k_index = index_of(k_readers);
    return find(k_readers, k_index, type);
}

const SheetRecordReader* BiffReader::sheet_record_reader(std::uint16_t type) {
    constexpr bool k_biff2_only = true, k_keeps_pending_string = true;
    static constexpr SheetRecordReader k_readers[] = {
        // Cells.
        {biff::cell_xf_index_biff2, &R::read_cell_xf_index_biff2},
        {biff::number_biff2, &R::read_number, Reach::Nothing, k_biff2_only},
        {biff::integer_biff2, &R::read_integer_biff2, Reach::Nothing, k_biff2_only},
        {biff::number, &R::read_number, Reach::OneCell},
        {biff::rk, &R::read_rk, Reach::OneCell},
        {biff::multiple_rk, &R::read_multiple_rk, Reach::RowFrom},
        {biff::label_biff2, &R::read_label, Reach::Nothing, k_biff2_only},
        {biff::label, &R::read_label, Reach::OneCell},
        {biff::rich_string, &R::read_label, Reach::OneCell},
        {biff::label_sst, &R::read_label_sst, Reach::OneCell},
        {biff::bool_error_biff2, &R::read_bool_error, Reach::Nothing, k_biff2_only},
        {biff::bool_error, &R::read_bool_error, Reach::OneCell},
        {biff::blank_biff2, &R::read_blank, Reach::Nothing, k_biff2_only},
        {biff::blank, &R::read_blank, Reach::OneCell},
        {biff::multiple_blank, &R::read_multiple_blank, Reach::RowFrom},
        // Formulas.
        {biff::formula, &R::read_formula, Reach::OneCell},
        {biff::formula_biff3, &R::read_formula, Reach::OneCell},
        {biff::formula_biff4, &R::read_formula, Reach::OneCell},
        {biff::string_biff2, &R::read_string, Reach::Everything, false, k_keeps_pending_string},
        {biff::string, &R::read_string, Reach::Everything, false, k_keeps_pending_string},
        {biff::shared_formula, &R::read_shared_formula, Reach::Everything, false, k_keeps_pending_string},
        {biff::array_biff2, &R::read_shared_formula, Reach::Everything, false, k_keeps_pending_string},
        {biff::array, &R::read_shared_formula, Reach::Everything, false, k_keeps_pending_string},
        {biff::continue_record, nullptr, Reach::Nothing, false, k_keeps_pending_string},
        // Rows and columns.
        {biff::row_biff2, &R::read_row, Reach::Nothing, k_biff2_only},
        {biff::row, &R::read_row, Reach::WholeRow},
        {biff::default_row_height_biff2, &R::read_default_row_height},
        {biff::default_row_height, &R::read_default_row_height},
        {biff::column_info, &R::read_column_info, Reach::Everything},
        {biff::column_width_biff2, &R::read_column_width_biff2},
        {biff::default_column_width, &R::read_default_column_width},
        {biff::standard_width, &R::read_standard_width},
        {biff::merged_cells, &R::read_merged_cells},
        // Page setup.
        {biff::setup, &R::read_setup},
        {biff::sheet_bools, &R::read_sheet_bools},
        {biff::left_margin, &R::read_margin},
        {biff::right_margin, &R::read_margin},
        {biff::top_margin, &R::read_margin},
        {biff::bottom_margin, &R::read_margin},
        {biff::centre_horizontally, &R::read_page_option},
        {biff::centre_vertically, &R::read_page_option},
        {biff::print_gridlines, &R::read_page_option},
        {biff::print_headers, &R::read_page_option},
        {biff::header, &R::read_header_footer},
        {biff::footer, &R::read_header_footer},
        {biff::horizontal_page_breaks, &R::read_page_breaks},
        {biff::vertical_page_breaks, &R::read_page_breaks},
        // The sheet's window.
        {biff::window2, &R::read_window2},
        {biff::window2_biff2, &R::read_window2_biff2, Reach::Nothing, k_biff2_only},
        {biff::zoom, &R::read_zoom},
        {biff::pane, &R::read_pane},
        {biff::selection, &R::read_selection},
    };
    static constexpr auto k_index = index_of(k_readers);
    return find(k_readers, k_index, type);
}

} // namespace sheetserver::xls
