// The records of the workbook globals: encryption, code page, date system, fonts, number formats,
// XFs, palette, the sheets, the active sheet and the shared strings.
#include "biff_decrypt.h"
#include "biff_reader.h"

#include <vector>

namespace sheetserver::xls {

//   FILEPASS  the encryption and its key data; every later record body is decrypted in place
Result<void> BiffReader::read_file_pass(const Record& record) {
    TRY(decrypt_stream(m_stream, record.offset, biff8(), m_password));
    return {};
}

//   CODEPAGE  code page of the byte strings (2); BIFF8 strings are Unicode, whatever it says
Result<void> BiffReader::read_codepage(const Record& record) {
    BodyReader body(record);
    const std::uint16_t code_page = body.u16();
    if (body.ok() && !biff8())
        m_decoder.set_code_page(code_page);
    return {};
}

//   DATEMODE  1 when dates count from 1904 (2)
Result<void> BiffReader::read_date_mode(const Record& record) {
    BodyReader body(record);
    if (body.u16() == 1 && body.ok())
        m_book.set_date_system(model::DateSystem::System1904);
    return {};
}

//   FONT  height in twips (2), options (2: 0x01 bold before BIFF5, 0x02 italic, 0x04 underline
//         before BIFF5, 0x08 strikeout), from BIFF3 the colour index (2), from BIFF5 the weight
//         (2), escapement (2: 1 superscript, 2 subscript), underline (1), family (1), character
//         set (1), reserved (1); the name (8-bit count)
Result<void> BiffReader::read_font(const Record& record) {
    BodyReader body(record);
    model::Font font;
    font.height_twips = body.u16();
    const std::uint16_t options = body.u16();
    font.italic = options & 0x02;
    font.strikeout = options & 0x08;
    font.bold = options & 0x01; // BIFF2-3; BIFF4+ give a weight below
    if (m_version >= BiffVersion::Biff3) {
        const std::uint16_t colour = body.u16();
        font.colour_index =
            colour >= 0x7FFF || colour > 255 ? model::k_automatic_foreground : std::uint8_t(colour);
    }
    if (m_version >= BiffVersion::Biff5) {
        font.bold = body.u16() >= 700;
        const std::uint16_t escapement = body.u16();
        font.script = escapement == 1   ? model::Script::Superscript
                      : escapement == 2 ? model::Script::Subscript
                                        : model::Script::None;
        const std::uint8_t underline = body.u8();
        font.underline = underline == 1      ? model::Underline::Single
                         : underline == 2    ? model::Underline::Double
                         : underline == 0x21 ? model::Underline::SingleAccounting
                         : underline == 0x22 ? model::Underline::DoubleAccounting
                                             : model::Underline::None;
        font.family = body.u8();
        font.charset = body.u8();
        body.skip(1);
    } else if (options & 0x04) {
        font.underline = model::Underline::Single;
    }
    font.name = read_text(body, CountSize::One);
    if (font.name.empty())
        font.name = u"Arial";
    if (font.height_twips == 0)
        font.height_twips = 200;
    m_styles.add_font(font);
    return {};
}

//   FONTCOLOR (BIFF2)  the colour index of the FONT before it (2)
Result<void> BiffReader::read_font_colour_biff2(const Record& record) {
    BodyReader body(record);
    const std::uint16_t colour = body.u16();
    if (body.ok())
        m_styles.set_last_font_colour(colour >= 0x7FFF || colour > 255 ? model::k_automatic_foreground
                                                                       : std::uint8_t(colour));
    return {};
}

//   FORMAT  from BIFF5 the format's number (2) and its code (16-bit count in BIFF8, else 8-bit);
//           BIFF4 two unused bytes, then the code; BIFF2-3 the code alone, numbered in order
Result<void> BiffReader::read_format(const Record& record) {
    BodyReader body(record);
    if (m_version >= BiffVersion::Biff5) {
        const std::uint16_t id = body.u16();
        auto code = read_text(body, biff8() ? CountSize::Two : CountSize::One);
        m_styles.define_format(id, code);
    } else {
        if (m_version == BiffVersion::Biff4)
            body.skip(2);
        m_styles.add_indexed_format(read_text(body, CountSize::One));
    }
    return {};
}

//   XF  font, format, protection, alignment, borders and fill, in a layout of each version
//       (biff_styles.cpp reads them)
Result<void> BiffReader::read_extended_format(const Record& record) {
    m_styles.add_xf(record.body);
    return {};
}

//   PALETTE  colour count (2), then per colour red, green, blue and a reserved byte (1 each),
//            from the first colour index that a file may change on
Result<void> BiffReader::read_palette(const Record& record) {
    BodyReader body(record);
    const std::uint16_t count = body.u16();
    for (std::uint16_t i = 0; i < count && i < model::k_palette_size && body.remaining() >= 4; ++i) {
        const std::uint8_t red = body.u8(), green = body.u8(), blue = body.u8();
        body.skip(1);
        (void)m_book.palette().set_colour(model::k_first_palette_index + i, model::rgb(red, green, blue));
    }
    return {};
}

//   BOUNDSHEET  stream offset of the sheet's BOF (4), visibility (1: 0 visible, 1 hidden, 2 very
//               hidden), sheet type (1: 0 worksheet, 1 macro sheet, 2 chart, 6 module), the name
//               (8-bit count)
Result<void> BiffReader::read_bound_sheet(const Record& record) {
    BodyReader body(record);
    SheetEntry entry;
    entry.offset = body.u32();
    const std::uint8_t state = body.u8();
    entry.type = body.u8();
    entry.visibility = (state & 3) == 1   ? model::Visibility::Hidden
                       : (state & 3) == 2 ? model::Visibility::VeryHidden
                                          : model::Visibility::Visible;
    entry.name = read_text(body, CountSize::One);
    if (body.ok() && m_sheets.size() < k_max_sheets)
        m_sheets.push_back(std::move(entry));
    return {};
}

//   WINDOW1  position and size (2 each), flags (2), the active sheet (2), ...
Result<void> BiffReader::read_window1(const Record& record) {
    BodyReader body(record);
    body.skip(10);
    const std::uint16_t active = body.u16();
    if (body.ok())
        m_active_tab = active;
    return {};
}

//   SST  count of uses (4), count of strings (4), the strings (16-bit counts), continued in
//        CONTINUE records; this one has had them joined (read_shared_strings_in_place reads them
//        where they lie)
Result<void> BiffReader::read_shared_strings(const Record& record) {
    std::vector<SharedStringTable::Part> parts;
    std::size_t begin = 0;
    for (std::size_t boundary : record.boundaries) {
        parts.push_back({begin, boundary - begin});
        begin = boundary;
    }
    parts.push_back({begin, record.body.size() - begin});
    m_shared.read(record.body.data(), parts, m_styles);
    return {};
}

// An SST at `offset` read where it lies in the stream, its CONTINUE records not joined; the
// offset after them, or 0 when a record runs past the stream (the record reader reports that).
std::size_t BiffReader::read_shared_strings_in_place(std::size_t offset) {
    std::vector<SharedStringTable::Part> parts;
    std::size_t at = offset;
    do {
        const std::size_t length = load_u16(m_stream.data() + at + 2);
        if (at + 4 + length > m_stream.size())
            return 0;
        parts.push_back({at + 4, length});
        at += 4 + length;
    } while (at + 4 <= m_stream.size() && load_u16(m_stream.data() + at) == biff::continue_record);
    m_shared.read(m_stream.data(), parts, m_styles);
    return at;
}

} // namespace sheetserver::xls
