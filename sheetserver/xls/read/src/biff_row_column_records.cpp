// The records of rows and columns: heights, widths, hidden rows and columns, their styles, and
// the merged areas.
#include "biff_reader.h"

#include <algorithm>
#include <cmath>

namespace sheetserver::xls {

namespace {

// Column widths: the file keeps 1/256 of a character width including the cell padding; the model
// keeps the characters shown, as the server's ColumnWidth does. With the default font's digit
// 7 pixels wide and 5 pixels of padding: pixels = width·7 + 5.
double characters_from_width_units(std::uint32_t units) {
    const double pixels = std::round(units / 256.0 * 7.0);
    double characters = pixels <= 12 ? pixels / 12.0 : (pixels - 5) / 7.0;
    return std::clamp(std::round(characters * 100) / 100, 0.0, model::k_max_column_width);
}

// DEFCOLWIDTH counts characters without padding; the column is that many digits plus padding,
// rounded up to a multiple of 8 pixels.
double characters_from_default_width(std::uint16_t characters) {
    const double pixels = std::ceil((characters * 7.0 + 5) / 8.0) * 8.0;
    return std::clamp(std::round((pixels - 5) / 7.0 * 100) / 100, 0.0, model::k_max_column_width);
}

// Whether a ROW record's height (twips; the top bit is a flag) is one the sheet keeps: set by
// hand or other than the default, not zero, within the model's limit.
bool keeps_row_height(std::uint16_t height, bool custom, double default_points) {
    const double points = (height & 0x7FFF) / 20.0;
    return (custom || std::abs(points - default_points) > 0.01) && (height & 0x7FFF) != 0 &&
           points <= model::k_max_row_height;
}

// ROW's flags.
constexpr std::uint16_t k_row_hidden = 0x20, k_row_height_set = 0x40, k_row_has_style = 0x80;

} // namespace

//   ROW  row (2), first column, last column + 1 (2 each), height in twips (2), unused (4),
//        flags (2: 0x20 hidden, 0x40 height set, 0x80 has a style), XF (2: low 12 bits)
//   ROW (BIFF2)  the same up to the height, whose top bit clear means the height was set
void BiffReader::read_row(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::int32_t row = body.u16();
    body.skip(4);
    const std::uint16_t height = body.u16();
    bool custom = false, hidden = false;
    std::uint16_t row_xf = 0;
    bool has_style = false;
    if (biff2()) {
        custom = !(height & 0x8000);
    } else {
        body.skip(4);
        const std::uint16_t flags = body.u16();
        row_xf = body.u16() & 0x0FFF;
        hidden = flags & k_row_hidden;
        custom = flags & k_row_height_set;
        has_style = flags & k_row_has_style;
        if (!body.ok())
            return;
    }
    if (row >= model::k_max_rows)
        return;
    model::Worksheet& sheet = *state.sheet;
    if (keeps_row_height(height, custom, state.default_row_height_points))
        (void)sheet.set_row_height(row + 1, (height & 0x7FFF) / 20.0);
    if (hidden)
        (void)sheet.set_row_hidden(row + 1, true);
    if (has_style) {
        const std::uint32_t style = m_styles.style_of_xf(row_xf);
        if (style != 0)
            (void)sheet.set_row_style(row + 1, style);
    }
}

// Whether the record at `offset` is a ROW record (whole, not continued) of default height, shown,
// without a style: one of those that most writers give every row, which read_row would pass
// over. The driver passes over them without reading them as records.
bool BiffReader::row_record_changes_nothing(std::size_t offset, const SheetState& state) const {
    if (offset + 4 + 16 > m_stream.size())
        return false;
    const std::uint8_t* header = m_stream.data() + offset;
    const std::size_t next = offset + 4 + load_u16(header + 2);
    if (load_u16(header) != biff::row || load_u16(header + 2) < 16 || next > m_stream.size() ||
        (next + 4 <= m_stream.size() && load_u16(m_stream.data() + next) == biff::continue_record))
        return false;
    const std::uint8_t* body = header + 4;
    const std::uint16_t height = load_u16(body + 6);
    const std::uint16_t flags = load_u16(body + 12);
    return !keeps_row_height(height, flags & k_row_height_set, state.default_row_height_points) &&
           !(flags & k_row_hidden) && !(flags & k_row_has_style);
}

//   DEFAULTROWHEIGHT  options (2), height in twips (2)
//   DEFAULTROWHEIGHT (BIFF2)  height in twips (2; the top bit a flag)
void BiffReader::read_default_row_height(const Record& record, SheetState& state) {
    BodyReader body(record);
    std::uint16_t height;
    if (record.type == biff::default_row_height) {
        body.skip(2);
        height = body.u16();
    } else {
        height = body.u16() & 0x7FFF;
    }
    if (body.ok() && height > 0 && height / 20.0 <= model::k_max_row_height) {
        state.default_row_height_points = height / 20.0;
        (void)state.sheet->set_default_row_height(height / 20.0);
    }
}

//   COLINFO  first column, last column (2 each), width in 1/256 characters (2), XF (2), options
//            (2: 0x01 hidden), unused (2)
void BiffReader::read_column_info(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint16_t first = body.u16();
    const std::uint16_t last = body.u16();
    const std::uint16_t width = body.u16();
    const std::uint16_t column_xf = body.u16();
    const std::uint16_t flags = body.u16();
    if (!body.ok())
        return;
    model::Worksheet& sheet = *state.sheet;
    const std::uint32_t style = m_styles.style_of_xf(column_xf);
    for (std::int32_t c = first; c <= std::min<std::int32_t>(last, model::k_max_columns - 1); ++c) {
        (void)sheet.set_column_width(c + 1, characters_from_width_units(width));
        if (flags & 1)
            (void)sheet.set_column_hidden(c + 1, true);
        if (style != 0)
            (void)sheet.set_column_style(c + 1, style);
    }
}

//   COLWIDTH (BIFF2)  first column, last column (1 each), width in 1/256 characters (2)
void BiffReader::read_column_width_biff2(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint8_t first = body.u8();
    const std::uint8_t last = body.u8();
    const std::uint16_t width = body.u16();
    if (body.ok())
        for (std::int32_t c = first; c <= last && c < model::k_max_columns; ++c)
            (void)state.sheet->set_column_width(c + 1, characters_from_width_units(width));
}

//   DEFCOLWIDTH  width in characters without padding (2)
void BiffReader::read_default_column_width(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint16_t characters = body.u16();
    if (body.ok() && characters <= 255)
        (void)state.sheet->set_default_column_width(characters_from_default_width(characters));
}

//   STANDARDWIDTH  width in 1/256 characters (2)
void BiffReader::read_standard_width(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint16_t width = body.u16();
    if (body.ok())
        (void)state.sheet->set_default_column_width(characters_from_width_units(width));
}

//   MERGEDCELLS  count (2), then per area first row, last row, first column, last column (2 each)
void BiffReader::read_merged_cells(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint16_t count = body.u16();
    for (std::uint16_t i = 0; i < count && body.remaining() >= 8 && state.merges.size() < k_max_merged_areas;
         ++i) {
        Area area;
        area.first_row = body.u16();
        area.last_row = body.u16();
        area.first_column = body.u16();
        area.last_column = body.u16();
        state.merges.push_back(area);
    }
}

} // namespace sheetserver::xls
