// The records of a sheet's page setup: paper, scale, orientation and fitting, margins, centring,
// what is printed besides the cells, header and footer, manual page breaks.
#include "biff_reader.h"

#include <algorithm>

namespace sheetserver::xls {

namespace {

// Margins of 49 inches or more (and negative ones) are written by no one who meant them.
bool usable_margin(double inches) {
    return inches >= 0 && inches < 49;
}

// SETUP's options.
constexpr std::uint16_t k_setup_over_then_down = 0x0001, setup_portrait = 0x0002, setup_not_valid = 0x0004,
                        setup_black_and_white = 0x0008, setup_draft = 0x0010, setup_no_orientation = 0x0040,
                        setup_first_page_number = 0x0080;

} // namespace

//   SETUP  paper size (2), scale (2), first page number (2), pages wide, pages tall (2 each),
//          options (2: 0x01 over then down, 0x02 portrait, 0x04 paper, scale, orientation and
//          copies not valid, 0x08 black and white, 0x10 draft, 0x40 no orientation, 0x80 the
//          first page number is used); from BIFF5 resolution (2), vertical resolution (2),
//          header margin, footer margin (8 each: inches), copies (2)
void BiffReader::read_setup(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint16_t paper = body.u16();
    const std::uint16_t scale = body.u16();
    const std::uint16_t first_page = body.u16();
    const std::uint16_t fit_wide = body.u16();
    const std::uint16_t fit_tall = body.u16();
    const std::uint16_t flags = body.u16();
    if (!body.ok())
        return;
    model::PageSetup& setup = state.setup;
    const bool settings_valid = !(flags & setup_not_valid);
    if (settings_valid) {
        if (paper != 0)
            setup.paper_size = paper;
        if (scale >= 10 && scale <= 400)
            setup.scale_percent = scale;
        if (!(flags & setup_no_orientation))
            setup.orientation =
                (flags & setup_portrait) ? model::Orientation::Portrait : model::Orientation::Landscape;
    }
    setup.fit_pages_wide = std::min<std::uint16_t>(fit_wide, 32767);
    setup.fit_pages_tall = std::min<std::uint16_t>(fit_tall, 32767);
    setup.over_then_down = flags & k_setup_over_then_down;
    setup.black_and_white = flags & setup_black_and_white;
    setup.draft = flags & setup_draft;
    if (flags & setup_first_page_number)
        setup.first_page_number = first_page;
    if (m_version < BiffVersion::Biff5)
        return;
    body.skip(4);
    const double header_margin = body.f64();
    const double footer_margin = body.f64();
    const std::uint16_t copies = body.u16();
    if (!body.ok())
        return;
    if (usable_margin(header_margin))
        setup.header_margin = header_margin;
    if (usable_margin(footer_margin))
        setup.footer_margin = footer_margin;
    if (settings_valid && copies >= 1)
        setup.copies = copies;
}

//   WSBOOL  options (2: 0x0100 fit to pages, as SETUP's pages wide and tall say)
void BiffReader::read_sheet_bools(const Record& record, SheetState& state) {
    BodyReader body(record);
    const std::uint16_t flags = body.u16();
    if (body.ok())
        state.fit_to_page = flags & 0x0100;
}

//   LEFTMARGIN, RIGHTMARGIN, TOPMARGIN, BOTTOMMARGIN  the margin (8: inches)
void BiffReader::read_margin(const Record& record, SheetState& state) {
    BodyReader body(record);
    const double inches = body.f64();
    if (!body.ok() || !usable_margin(inches))
        return;
    if (record.type == biff::left_margin)
        state.setup.left_margin = inches;
    else if (record.type == biff::right_margin)
        state.setup.right_margin = inches;
    else if (record.type == biff::top_margin)
        state.setup.top_margin = inches;
    else
        state.setup.bottom_margin = inches;
}

//   HCENTER, VCENTER  1 when the page is centred across, down the page (2)
//   PRINTGRIDLINES, PRINTHEADERS  1 when the gridlines, the row and column headings are printed (2)
void BiffReader::read_page_option(const Record& record, SheetState& state) {
    BodyReader body(record);
    const bool on = body.u16() != 0 && body.ok();
    model::PageSetup& setup = state.setup;
    switch (record.type) {
    case biff::centre_horizontally:
        setup.centre_horizontally = on;
        break;
    case biff::centre_vertically:
        setup.centre_vertically = on;
        break;
    case biff::print_gridlines:
        setup.print_gridlines = on;
        break;
    default:
        setup.print_headings = on;
        break;
    }
}

//   HEADER, FOOTER  the text with its codes (16-bit count in BIFF8, else 8-bit); an empty body
//                   for none
void BiffReader::read_header_footer(const Record& record, SheetState& state) {
    if (record.body.empty())
        return;
    BodyReader body(record);
    std::u16string text = read_text(body, biff8() ? CountSize::Two : CountSize::One);
    (record.type == biff::header ? state.setup.header : state.setup.footer) = std::move(text);
}

//   HORIZONTALPAGEBREAKS, VERTICALPAGEBREAKS  count (2), then per break the row or column after
//                   it (2), in BIFF8 followed by the first and last column or row it spans (2 each)
void BiffReader::read_page_breaks(const Record& record, SheetState& state) {
    BodyReader body(record);
    const bool horizontal = record.type == biff::horizontal_page_breaks;
    const std::uint16_t count = body.u16();
    const std::size_t entry = biff8() ? 6 : 2;
    std::size_t& taken = horizontal ? state.horizontal_breaks : state.vertical_breaks;
    for (std::uint16_t i = 0; i < count && body.remaining() >= entry && taken < k_max_page_breaks;
         ++i, ++taken) {
        const std::int32_t before = body.u16();
        body.skip(entry - 2);
        if (horizontal) {
            if (before >= 1 && before < model::k_max_rows)
                (void)state.sheet->add_horizontal_break(before + 1);
        } else if (before >= 1 && before < model::k_max_columns) {
            (void)state.sheet->add_vertical_break(before + 1);
        }
    }
}

} // namespace sheetserver::xls
