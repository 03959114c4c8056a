#include "sheet_records.h"

#include "array_records.h"
#include "formula_tokens.h"
#include "style_records.h"
#include "xls/format/error_values.h"
#include "xls/format/record_ids.h"
#include "xls/format/record_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sheetserver::xls {

namespace {

constexpr int32_t k_rows_per_block = 32;
constexpr std::uint16_t k_default_row_xf = 0x000F;
// More entries than this in one page-break or selection record would overflow the record.
constexpr std::size_t max_page_breaks = 1026;
constexpr std::size_t k_max_selection_ranges = 1300;
constexpr std::size_t k_merged_areas_per_record = 1027;
// A formula's text result must fit one STRING record (UTF-16 at worst).
constexpr std::size_t k_max_single_record_text = (8224 - 3) / 2;

std::uint16_t twips(double points) {
    double value = std::round(points * 20.0);
    return static_cast<std::uint16_t>(std::clamp(value, 0.0, 8190.0));
}

std::uint16_t to16(int32_t value) {
    return static_cast<std::uint16_t>(value);
}

void put_u16_record(RecordWriter& writer, std::uint16_t id, std::uint16_t value) {
    std::uint8_t data[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    writer.record(id, data, 2);
}

void put_double_record(RecordWriter& writer, std::uint16_t id, double value) {
    writer.begin_record(id);
    writer.stream().f64(value);
    writer.end_record();
}

//   BOF  version (2: 0x0600), substream kind (2), build (2), year (2), file history (4),
//        lowest version that can read it (4)
void put_beginning_of_file(RecordWriter& writer, std::uint16_t kind) {
    writer.begin_record(biff::beginning_of_file);
    ByteBuffer& out = writer.stream();
    out.u16(biff::version_biff8);
    out.u16(kind);
    out.u16(0x0DBB);
    out.u16(0x07CC);
    out.u32(0);
    out.u32(0x00000006);
    writer.end_record();
}

// Cells of one block of up to 32 rows are gathered here and written after the block's ROW records.
class CellBlockWriter {
  public:
    CellBlockWriter(RecordWriter& writer, const model::Workbook& book, const model::Worksheet& sheet,
                    SharedStrings& strings)
        : m_writer(writer), m_book(book), m_sheet(sheet), m_strings(strings), m_infos(sheet.row_infos()),
          m_info(m_infos.begin()), m_default_height(twips(sheet.default_row_height())) {}

    void add(const model::CellView& cell) {
        int32_t block = (cell.row - 1) / k_rows_per_block;
        if (block != m_block) {
            if (m_block >= 0)
                flush(m_block);
            while (m_info != m_infos.end() && (m_info->first - 1) / k_rows_per_block < block)
                flush((m_info->first - 1) / k_rows_per_block);
            m_block = block;
        }
        if (m_spans.empty() || m_spans.back().row != cell.row)
            m_spans.push_back({cell.row, cell.column, cell.column});
        m_spans.back().last_column = cell.column;
        encode(cell);
    }

    bool refers_to_sheets() const { return m_refers_to_sheets; }

    void finish() {
        if (m_block >= 0)
            flush(m_block);
        while (m_info != m_infos.end())
            flush((m_info->first - 1) / k_rows_per_block);
    }

  private:
    struct RowSpan {
        int32_t row;
        int32_t first_column;
        int32_t last_column;
    };

    std::uint16_t xf_of(std::uint32_t style) const {
        return file_xf_index(style < m_book.styles().size() ? style : 0);
    }

    void header(std::uint16_t id, std::uint16_t size, const model::CellView& cell) {
        m_cells.u16(id);
        m_cells.u16(size);
        m_cells.u16(to16(cell.row - 1));
        m_cells.u16(to16(cell.column - 1));
        m_cells.u16(xf_of(cell.style));
    }

    //   NUMBER  row, column, XF (2 each), IEEE double (8)
    //   RK      row, column, XF (2 each), RK number (4)
    void put_number(const model::CellView& cell, double number) {
        if (auto rk = rk_value(number)) {
            header(biff::rk, 10, cell);
            m_cells.u32(*rk);
        } else {
            header(biff::number, 14, cell);
            m_cells.f64(number);
        }
    }

    //   LABELSST  row, column, XF (2 each), index into the shared strings (4)
    // A plain text's index is filled in when the block is flushed, with the block's other texts
    // (SharedStrings::add_all); a rich text goes in at once, after the texts before it.
    void put_text(const model::CellView& cell, std::u16string_view text,
                  std::span<const model::RichTextRun> runs) {
        std::uint32_t index = 0;
        if (!runs.empty()) {
            add_pending_texts();
            m_runs.clear();
            for (const model::RichTextRun& run : runs) {
                std::uint16_t font = run.font_index < m_book.fonts().size() ? run.font_index : 0;
                m_runs.push_back({run.first_char, file_font_index(font)});
            }
            index = m_strings.add_rich(text, m_runs);
        }
        header(biff::label_sst, 10, cell);
        if (runs.empty()) {
            m_pending_texts.push_back(text);
            m_pending_at.push_back(m_cells.size());
        }
        m_cells.u32(index);
    }

    // The plain texts put since the last call go into the shared strings, their indices into
    // their records.
    void add_pending_texts() {
        m_pending_indices.resize(m_pending_texts.size());
        m_strings.add_all(m_pending_texts, m_pending_indices);
        for (std::size_t i = 0; i < m_pending_at.size(); ++i)
            m_cells.patch_u32(m_pending_at[i], m_pending_indices[i]);
        m_pending_texts.clear();
        m_pending_at.clear();
    }

    //   BOOLERR  row, column, XF (2 each), value or error code (1), 1 for an error (1)
    void put_bool_error(const model::CellView& cell, std::uint8_t value, bool is_error) {
        header(biff::bool_error, 8, cell);
        m_cells.u8(value);
        m_cells.u8(is_error ? 1 : 0);
    }

    void put_blank(const model::CellView& cell) {
        if (cell.style == 0)
            return;
        header(biff::blank, 6, cell);
    }

    void encode(const model::CellView& cell) {
        switch (cell.kind) {
        case model::CellKind::Empty:
            put_blank(cell);
            break;
        case model::CellKind::Number:
            put_number(cell, cell.number);
            break;
        case model::CellKind::Text:
            put_text(cell, cell.text, cell.runs);
            break;
        case model::CellKind::Boolean:
            put_bool_error(cell, cell.boolean ? 1 : 0, false);
            break;
        case model::CellKind::Error:
            put_bool_error(cell, biff::error_byte(cell.error), true);
            break;
        case model::CellKind::Formula:
            put_formula_result(cell);
            break;
        }
    }

    // A formula whose text cannot be compiled keeps its last result as a plain value.
    void put_formula_result(const model::CellView& cell) {
        if (!cell.formula) {
            put_blank(cell);
            return;
        }
        const model::FormulaResult& result = cell.formula->result;
        if (put_formula(cell, *cell.formula))
            return;
        if (auto* number = std::get_if<double>(&result))
            put_number(cell, *number);
        else if (auto* text = std::get_if<std::u16string>(&result))
            put_text(cell, *text, {});
        else if (auto* boolean = std::get_if<bool>(&result))
            put_bool_error(cell, *boolean ? 1 : 0, false);
        else if (auto* error = std::get_if<model::ErrorCode>(&result))
            put_bool_error(cell, biff::error_byte(*error), true);
        else
            put_blank(cell);
    }

    //   FORMULA  row, column, XF (2 each), last result (8), flags (2: 0x01 recalculate on load),
    //            reserved (4), token size (2), tokens
    //            the result is a double, or 0xFFFF in its last two bytes and its kind in the first:
    //            0 text (in the STRING record that follows), 1 boolean (value in byte 2),
    //            2 error (code in byte 2), 3 empty text
    //   STRING   the text result (16-bit length, flags, characters)
    bool put_formula(const model::CellView& cell, const model::Formula& formula) {
        const model::FormulaResult& result = formula.result;
        auto* text = std::get_if<std::u16string>(&result);
        if (text && text->size() > k_max_single_record_text)
            return false;
        auto compiled = compile_formula(formula.text,
                                        [this](std::u16string_view name) { return m_book.find_sheet(name); });
        if (!compiled)
            return false;
        m_refers_to_sheets = m_refers_to_sheets || compiled->refers_to_sheets;
        // A cell of an array formula points at the ARRAY record of the range's first cell.
        auto array = m_sheet.array_formula_at({cell.row, cell.column});
        if (array && !m_sheet.cell(array->first.row, array->first.column).formula)
            array.reset(); // no first cell to hold the ARRAY record: each cell its own formula
        const auto array_part = array ? array_part_tokens(*array) : std::array<std::uint8_t, 5>{};
        std::span<const std::uint8_t> tokens = compiled->tokens;
        if (array)
            tokens = array_part;
        header(biff::formula, static_cast<std::uint16_t>(22 + tokens.size()), cell);
        std::uint8_t special[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (auto* number = std::get_if<double>(&result)) {
            m_cells.f64(*number);
        } else {
            if (text)
                special[0] = text->empty() ? biff::formula_result_empty : biff::formula_result_text;
            else if (auto* boolean = std::get_if<bool>(&result))
                special[0] = biff::formula_result_boolean, special[2] = *boolean ? 1 : 0;
            else if (auto* error = std::get_if<model::ErrorCode>(&result))
                special[0] = biff::formula_result_error, special[2] = biff::error_byte(*error);
            else
                special[0] =
                    biff::formula_result_empty; // never computed: an empty text until the reader recalculates
            m_cells.bytes(special, sizeof special);
        }
        m_cells.u16(0x0001);
        m_cells.u32(0);
        m_cells.u16(static_cast<std::uint16_t>(tokens.size()));
        m_cells.bytes(tokens.data(), tokens.size());
        if (array && array->first == model::CellAddress{cell.row, cell.column})
            put_array_record(m_cells, *array, compiled->tokens);
        if (text && !text->empty()) {
            bool wide = !fits_compressed(*text);
            m_cells.u16(biff::string);
            m_cells.u16(static_cast<std::uint16_t>(3 + text->size() * (wide ? 2 : 1)));
            put_long_string(m_cells, *text);
        }
        return true;
    }

    //   ROW  row (2), first column (2), last column + 1 (2), height in twips (2), reserved (4),
    //        flags (2: 0x20 hidden, 0x40 height set, 0x80 has a style, 0x100 always), XF (2)
    void put_row(int32_t row, const RowSpan* span, const model::RowInfo* info) {
        ByteBuffer& out = m_writer.stream();
        out.u16(biff::row);
        out.u16(16);
        out.u16(to16(row - 1));
        out.u16(span ? to16(span->first_column - 1) : 0);
        out.u16(span ? to16(span->last_column) : 0);
        bool custom_height = info && info->height;
        out.u16(custom_height ? twips(*info->height) : m_default_height);
        out.u32(0);
        bool styled = info && info->style != 0;
        std::uint16_t flags = 0x0100;
        if (info && info->hidden)
            flags |= 0x20;
        if (custom_height)
            flags |= 0x40;
        if (styled)
            flags |= 0x80;
        out.u16(flags);
        out.u16(styled ? xf_of(info->style) : k_default_row_xf);
    }

    void flush(int32_t block) {
        int32_t last_row = (block + 1) * k_rows_per_block;
        std::size_t s = 0;
        for (;;) {
            bool have_span = s < m_spans.size();
            bool have_info = m_info != m_infos.end() && m_info->first <= last_row;
            if (!have_span && !have_info)
                break;
            if (have_span && (!have_info || m_spans[s].row < m_info->first)) {
                put_row(m_spans[s].row, &m_spans[s], nullptr);
                ++s;
            } else if (have_span && m_spans[s].row == m_info->first) {
                put_row(m_spans[s].row, &m_spans[s], &m_info->second);
                ++s;
                ++m_info;
            } else {
                put_row(m_info->first, nullptr, &m_info->second);
                ++m_info;
            }
        }
        add_pending_texts();
        m_writer.stream().bytes(m_cells.data(), m_cells.size());
        m_cells.clear();
        m_spans.clear();
    }

    RecordWriter& m_writer;
    const model::Workbook& m_book;
    const model::Worksheet& m_sheet;
    SharedStrings& m_strings;
    const std::map<int32_t, model::RowInfo>& m_infos;
    std::map<int32_t, model::RowInfo>::const_iterator m_info;
    std::uint16_t m_default_height;
    int32_t m_block = -1;
    std::vector<RowSpan> m_spans;
    std::vector<model::RichTextRun> m_runs;
    ByteBuffer m_cells;
    // Plain texts of the block waiting for their indices, and where in m_cells each goes.
    std::vector<std::u16string_view> m_pending_texts;
    std::vector<std::size_t> m_pending_at;
    std::vector<std::uint32_t> m_pending_indices;
    bool m_refers_to_sheets = false;
};

//   SETUP  paper (2), scale (2), first page number (2), fit width (2), fit height (2),
//          flags (2: 0x01 over then down, 0x02 portrait, 0x08 black and white, 0x10 draft,
//          0x80 first page number given), horizontal and vertical resolution (2 each),
//          header and footer margins in inches (8 each), copies (2)
void put_setup(RecordWriter& writer, const model::PageSetup& setup) {
    writer.begin_record(biff::setup);
    ByteBuffer& out = writer.stream();
    out.u16(setup.paper_size);
    out.u16(setup.scale_percent);
    out.u16(setup.first_page_number.value_or(1));
    out.u16(setup.fit_pages_wide);
    out.u16(setup.fit_pages_tall);
    std::uint16_t flags = 0;
    if (setup.over_then_down)
        flags |= 0x01;
    if (setup.orientation == model::Orientation::Portrait)
        flags |= 0x02;
    if (setup.black_and_white)
        flags |= 0x08;
    if (setup.draft)
        flags |= 0x10;
    if (setup.first_page_number)
        flags |= 0x80;
    out.u16(flags);
    out.u16(600);
    out.u16(600);
    out.f64(setup.header_margin);
    out.f64(setup.footer_margin);
    out.u16(setup.copies);
    writer.end_record();
}

//   HEADER / FOOTER  the text (16-bit length, flags, characters), or no data when there is none
void put_header_footer(RecordWriter& writer, std::uint16_t id, const std::u16string& text) {
    writer.begin_record(id);
    if (!text.empty()) {
        std::u16string_view kept = text;
        put_long_string(writer.stream(), kept.substr(0, 255));
    }
    writer.end_record();
}

//   HORIZONTALPAGEBREAKS  count (2), per break: first row of the new page, first and last column
//   VERTICALPAGEBREAKS    count (2), per break: first column of the new page, first and last row
void put_page_breaks(RecordWriter& writer, std::uint16_t id, const std::vector<int32_t>& breaks,
                     std::uint16_t span_last) {
    if (breaks.empty())
        return;
    std::size_t count = std::min(breaks.size(), max_page_breaks);
    writer.begin_record(id);
    ByteBuffer& out = writer.stream();
    out.u16(static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        out.u16(to16(breaks[i] - 1));
        out.u16(0);
        out.u16(span_last);
    }
    writer.end_record();
}

//   COLINFO  first column, last column, width in 1/256 characters, XF, flags (0x01 hidden,
//            0x02 width set), reserved (2 each)
void put_column_infos(RecordWriter& writer, const model::Workbook& book, const model::Worksheet& sheet) {
    auto same = [](const model::ColumnInfo& a, const model::ColumnInfo& b) {
        return a.width == b.width && a.hidden == b.hidden && a.style == b.style;
    };
    int32_t column = 1;
    while (column <= model::k_max_columns) {
        const model::ColumnInfo& info = sheet.column_info(column);
        int32_t last = column;
        while (last < model::k_max_columns && same(sheet.column_info(last + 1), info))
            ++last;
        if (!info.is_default()) {
            writer.begin_record(biff::column_info);
            ByteBuffer& out = writer.stream();
            out.u16(to16(column - 1));
            out.u16(to16(last - 1));
            out.u16(stored_column_width(info.width.value_or(sheet.default_column_width())));
            std::uint32_t style = info.style < book.styles().size() ? info.style : 0;
            out.u16(file_xf_index(style));
            out.u16(static_cast<std::uint16_t>((info.hidden ? 0x01 : 0) | (info.width ? 0x02 : 0)));
            out.u16(0);
            writer.end_record();
        }
        column = last + 1;
    }
}

//   DIMENSIONS  first row (4), last row + 1 (4), first column (2), last column + 1 (2), reserved (2)
void put_dimensions(RecordWriter& writer, const model::Worksheet& sheet) {
    writer.begin_record(biff::dimensions);
    ByteBuffer& out = writer.stream();
    if (auto used = sheet.used_range()) {
        out.u32(static_cast<std::uint32_t>(used->first.row - 1));
        out.u32(static_cast<std::uint32_t>(used->last.row));
        out.u16(to16(used->first.column - 1));
        out.u16(to16(used->last.column));
    } else {
        out.zeros(12);
    }
    out.u16(0);
    writer.end_record();
}

//   WINDOW2  flags (2: 0x02 gridlines, 0x04 headings, 0x10 zeros, 0x20 automatic gridline colour,
//            0x80 outline symbols, 0x200 selected, 0x400 shown in the window, 0x800 page break
//            preview), first visible row (2), first visible column (2), gridline colour (2),
//            reserved (2), zoom in page break preview (2), zoom in normal view (2), reserved (4)
void put_window(RecordWriter& writer, const model::Worksheet& sheet, bool is_active) {
    const model::WindowSettings& window = sheet.window();
    bool preview = window.view == model::SheetView::PageBreakPreview;
    std::uint16_t flags = 0x0010 | 0x0020 | 0x0080;
    if (window.show_gridlines)
        flags |= 0x0002;
    if (window.show_headings)
        flags |= 0x0004;
    if (is_active)
        flags |= 0x0200 | 0x0400;
    if (preview)
        flags |= 0x0800;
    writer.begin_record(biff::window2);
    ByteBuffer& out = writer.stream();
    out.u16(flags);
    out.u16(to16(window.first_visible.row - 1));
    out.u16(to16(window.first_visible.column - 1));
    out.u16(64);
    out.u16(0);
    out.u16(preview ? window.zoom_percent : 0);
    out.u16(preview ? 0 : window.zoom_percent);
    out.u32(0);
    writer.end_record();

    //   SCL  zoom as a fraction: numerator (2), denominator (2)
    if (window.zoom_percent != 100) {
        writer.begin_record(biff::zoom);
        writer.stream().u16(window.zoom_percent);
        writer.stream().u16(100);
        writer.end_record();
    }
}

//   SELECTION  pane (1: 3 the only pane), active row (2), active column (2), index of the range
//              holding the active cell (2), range count (2), per range: first row, last row (2 each),
//              first column, last column (1 each)
void put_selection(RecordWriter& writer, const model::Worksheet& sheet) {
    model::CellAddress active = sheet.active_cell();
    std::vector<model::CellRange> ranges = sheet.selection();
    if (ranges.size() > k_max_selection_ranges)
        ranges.resize(k_max_selection_ranges);
    if (ranges.empty())
        ranges.push_back(model::single_cell_range(active));
    std::uint16_t active_range = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].contains(active)) {
            active_range = static_cast<std::uint16_t>(i);
            break;
        }
    }
    writer.begin_record(biff::selection);
    ByteBuffer& out = writer.stream();
    out.u8(3);
    out.u16(to16(active.row - 1));
    out.u16(to16(active.column - 1));
    out.u16(active_range);
    out.u16(static_cast<std::uint16_t>(ranges.size()));
    for (const model::CellRange& range : ranges) {
        out.u16(to16(range.first.row - 1));
        out.u16(to16(range.last.row - 1));
        out.u8(static_cast<std::uint8_t>(range.first.column - 1));
        out.u8(static_cast<std::uint8_t>(range.last.column - 1));
    }
    writer.end_record();
}

//   MERGEDCELLS  count (2), per area: first row, last row, first column, last column (2 each);
//                more areas go into further MERGEDCELLS records, not into CONTINUE
void put_merged_cells(RecordWriter& writer, const model::Worksheet& sheet) {
    const std::vector<model::CellRange>& areas = sheet.merged_areas();
    for (std::size_t start = 0; start < areas.size(); start += k_merged_areas_per_record) {
        std::size_t count = std::min(k_merged_areas_per_record, areas.size() - start);
        writer.begin_record(biff::merged_cells);
        ByteBuffer& out = writer.stream();
        out.u16(static_cast<std::uint16_t>(count));
        for (std::size_t i = start; i < start + count; ++i) {
            out.u16(to16(areas[i].first.row - 1));
            out.u16(to16(areas[i].last.row - 1));
            out.u16(to16(areas[i].first.column - 1));
            out.u16(to16(areas[i].last.column - 1));
        }
        writer.end_record();
    }
}

} // namespace

std::optional<std::uint32_t> rk_value(double number) {
    constexpr double k_rk_integer_limit = 536870912.0; // 2^29
    // Within the limits the conversion to an integer is exact for whole numbers, and compares
    // unequal for the others (a test of floor() costs a call into the math library a cell).
    auto as_integer = [&](double value) -> std::optional<std::uint32_t> {
        if (value >= -k_rk_integer_limit && value < k_rk_integer_limit) {
            auto integer = static_cast<std::int32_t>(value);
            if (static_cast<double>(integer) == value)
                return static_cast<std::uint32_t>(integer) << 2;
        }
        return std::nullopt;
    };
    if (!std::isfinite(number) || (number == 0 && std::signbit(number)))
        return std::nullopt;
    if (auto integer = as_integer(number))
        return *integer | 0x02;
    std::uint64_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    if ((bits & 0x3FFFFFFFFull) == 0)
        return static_cast<std::uint32_t>(bits >> 32);
    double hundredfold = number * 100.0;
    if (auto integer = as_integer(hundredfold)) {
        if (static_cast<double>(static_cast<std::int32_t>(hundredfold)) / 100.0 == number)
            return *integer | 0x03;
    }
    return std::nullopt;
}

std::uint16_t stored_column_width(double characters) {
    if (!(characters > 0))
        return 0;
    characters = std::min(characters, model::k_max_column_width);
    // Whole pixels at 7 per character (12 below one character), plus the 5-pixel padding.
    double pixels = characters < 1 ? std::round(characters * 12.0) : std::round(characters * 7.0) + 5.0;
    return static_cast<std::uint16_t>(std::min(65535.0, std::floor(pixels * 256.0 / 7.0)));
}

SheetWriteOutcome write_worksheet(RecordWriter& writer, const model::Workbook& book,
                                  const model::Worksheet& sheet, SharedStrings& strings,
                                  const SheetWriteOptions& options) {
    const model::PageSetup& setup = sheet.page_setup();
    put_beginning_of_file(writer, biff::substream_worksheet);
    put_u16_record(writer, biff::calc_mode, 1);
    put_u16_record(writer, biff::calc_count, 100);
    put_u16_record(writer, biff::reference_mode, 1);
    put_u16_record(writer, biff::iteration, 0);
    put_double_record(writer, biff::delta, 0.001);
    put_u16_record(writer, biff::save_recalc, 1);
    put_u16_record(writer, biff::print_headers, setup.print_headings ? 1 : 0);
    put_u16_record(writer, biff::print_gridlines, setup.print_gridlines ? 1 : 0);
    put_u16_record(writer, biff::grid_set, 1);
    {
        const std::uint8_t no_outline[8] = {};
        writer.record(biff::guts, no_outline, sizeof no_outline);
    }
    //   DEFAULTROWHEIGHT  flags (2: 0x01 differs from the font's height), height in twips (2)
    {
        std::uint16_t height = twips(sheet.default_row_height());
        writer.begin_record(biff::default_row_height);
        writer.stream().u16(height == 255 ? 0 : 1);
        writer.stream().u16(height);
        writer.end_record();
    }
    //   WSBOOL  flags (2): automatic breaks shown, summary rows below and columns right, outline
    //           symbols shown, 0x100 fit to pages
    put_u16_record(writer, biff::sheet_bools,
                   static_cast<std::uint16_t>(0x04C1 | (setup.fit_to_pages ? 0x0100 : 0)));
    put_page_breaks(writer, biff::horizontal_page_breaks, sheet.horizontal_breaks(), 255);
    put_page_breaks(writer, biff::vertical_page_breaks, sheet.vertical_breaks(), 65535);
    put_header_footer(writer, biff::header, setup.header);
    put_header_footer(writer, biff::footer, setup.footer);
    put_u16_record(writer, biff::centre_horizontally, setup.centre_horizontally ? 1 : 0);
    put_u16_record(writer, biff::centre_vertically, setup.centre_vertically ? 1 : 0);
    put_double_record(writer, biff::left_margin, setup.left_margin);
    put_double_record(writer, biff::right_margin, setup.right_margin);
    put_double_record(writer, biff::top_margin, setup.top_margin);
    put_double_record(writer, biff::bottom_margin, setup.bottom_margin);
    put_setup(writer, setup);

    //   DEFCOLWIDTH  whole characters (2); STANDARDWIDTH  the exact default in 1/256 units (2)
    put_u16_record(
        writer, biff::default_column_width,
        static_cast<std::uint16_t>(std::clamp(std::floor(sheet.default_column_width()), 0.0, 255.0)));
    put_u16_record(writer, biff::standard_width, stored_column_width(sheet.default_column_width()));
    put_column_infos(writer, book, sheet);
    put_dimensions(writer, sheet);

    CellBlockWriter cells(writer, book, sheet, strings);
    sheet.for_each_cell([&](const model::CellView& cell) { cells.add(cell); });
    cells.finish();

    put_window(writer, sheet, options.is_active);
    put_selection(writer, sheet);
    put_merged_cells(writer, sheet);
    writer.empty_record(biff::end_of_file);
    return {cells.refers_to_sheets()};
}

void write_beginning_of_file(RecordWriter& writer, std::uint16_t kind) {
    put_beginning_of_file(writer, kind);
}

} // namespace sheetserver::xls
