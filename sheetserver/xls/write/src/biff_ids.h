#pragma once

// Record identifiers of the BIFF8 workbook stream that this writer emits.

#include <cstdint>

namespace sheetserver::xls::biff {

inline constexpr std::uint16_t formula = 0x0006;
inline constexpr std::uint16_t end_of_file = 0x000A;
inline constexpr std::uint16_t calc_count = 0x000C;
inline constexpr std::uint16_t calc_mode = 0x000D;
inline constexpr std::uint16_t precision = 0x000E;
inline constexpr std::uint16_t reference_mode = 0x000F;
inline constexpr std::uint16_t delta = 0x0010;
inline constexpr std::uint16_t iteration = 0x0011;
inline constexpr std::uint16_t header = 0x0014;
inline constexpr std::uint16_t footer = 0x0015;
inline constexpr std::uint16_t external_sheet = 0x0017;
inline constexpr std::uint16_t name = 0x0018;
inline constexpr std::uint16_t vertical_page_breaks = 0x001A;
inline constexpr std::uint16_t horizontal_page_breaks = 0x001B;
inline constexpr std::uint16_t selection = 0x001D;
inline constexpr std::uint16_t date_mode = 0x0022;
inline constexpr std::uint16_t left_margin = 0x0026;
inline constexpr std::uint16_t right_margin = 0x0027;
inline constexpr std::uint16_t top_margin = 0x0028;
inline constexpr std::uint16_t bottom_margin = 0x0029;
inline constexpr std::uint16_t print_headers = 0x002A;
inline constexpr std::uint16_t print_gridlines = 0x002B;
inline constexpr std::uint16_t font = 0x0031;
inline constexpr std::uint16_t window1 = 0x003D;
inline constexpr std::uint16_t codepage = 0x0042;
inline constexpr std::uint16_t default_column_width = 0x0055;
inline constexpr std::uint16_t save_recalc = 0x005F;
inline constexpr std::uint16_t column_info = 0x007D;
inline constexpr std::uint16_t guts = 0x0080;
inline constexpr std::uint16_t sheet_bools = 0x0081;
inline constexpr std::uint16_t grid_set = 0x0082;
inline constexpr std::uint16_t centre_horizontally = 0x0083;
inline constexpr std::uint16_t centre_vertically = 0x0084;
inline constexpr std::uint16_t bound_sheet = 0x0085;
inline constexpr std::uint16_t country = 0x008C;
inline constexpr std::uint16_t palette = 0x0092;
inline constexpr std::uint16_t standard_width = 0x0099;
inline constexpr std::uint16_t zoom = 0x00A0;
inline constexpr std::uint16_t setup = 0x00A1;
inline constexpr std::uint16_t book_bool = 0x00DA;
inline constexpr std::uint16_t extended_format = 0x00E0;
inline constexpr std::uint16_t merged_cells = 0x00E5;
inline constexpr std::uint16_t label_sst = 0x00FD;
inline constexpr std::uint16_t use_self_references = 0x0160;
inline constexpr std::uint16_t supporting_book = 0x01AE;
inline constexpr std::uint16_t refresh_all = 0x01B7;
inline constexpr std::uint16_t dimensions = 0x0200;
inline constexpr std::uint16_t blank = 0x0201;
inline constexpr std::uint16_t number = 0x0203;
inline constexpr std::uint16_t bool_error = 0x0205;
inline constexpr std::uint16_t string = 0x0207;
inline constexpr std::uint16_t row = 0x0208;
inline constexpr std::uint16_t default_row_height = 0x0225;
inline constexpr std::uint16_t window2 = 0x023E;
inline constexpr std::uint16_t rk = 0x027E;
inline constexpr std::uint16_t style = 0x0293;
inline constexpr std::uint16_t format = 0x041E;
inline constexpr std::uint16_t beginning_of_file = 0x0809;

// Substream kinds in BOF.
inline constexpr std::uint16_t substream_globals = 0x0005;
inline constexpr std::uint16_t substream_worksheet = 0x0010;

// The style XFs every file starts with; the first cell XF follows them.
inline constexpr std::uint16_t style_xf_count = 15;
inline constexpr std::uint16_t first_cell_xf = style_xf_count;

} // namespace sheetserver::xls::biff
