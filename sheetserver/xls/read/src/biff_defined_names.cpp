// Defined names: the NAME records, and the EXTERNSHEET and SUPBOOK records their references go
// through; the print areas and titles they hold; the names and sheets that formulas show.
#include "biff_reader.h"

#include <formula/expression_text.h>

#include <algorithm>

namespace sheetserver::xls {

//   EXTERNSHEET (BIFF8)  count (2), then per reference its SUPBOOK (2), first and last sheet
//                        (2 each; -1 for a deleted sheet); earlier versions keep a sheet's name
Result<void> BiffReader::read_external_sheet(const Record& record) {
    if (!biff8())
        return {};
    BodyReader body(record);
    const std::uint16_t count = body.u16();
    for (std::uint16_t i = 0; i < count && body.remaining() >= 6; ++i) {
        m_externsheet_book.push_back(body.u16());
        const std::int16_t first = body.i16();
        body.skip(2);
        m_externsheet_tab.push_back(first);
    }
    return {};
}

namespace {

// The file name at the end of a SUPBOOK's encoded path: the part after the last control
// character (which stand for a volume, a folder step, a drive) or folder separator.
std::u16string file_name_of_path(std::u16string_view path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] < 0x20 || path[i] == u'\\' || path[i] == u'/')
            start = i + 1;
    return std::u16string(path.substr(start));
}

} // namespace

//   SUPBOOK  sheet count (2), then for this workbook biff::supporting_book_self (2); for another
//            workbook its encoded path and then each sheet's name (BIFF8 strings, 16-bit counts);
//            add-ins and links of other kinds have other counts in place of the path
Result<void> BiffReader::read_supporting_book(const Record& record) {
    BodyReader body(record);
    const std::uint16_t sheet_count = body.u16();
    BodyReader peek = body;
    const std::uint16_t name_length = peek.u16();
    if (!peek.ok())
        return {};
    m_supbook_is_this_workbook.push_back(name_length == biff::supporting_book_self);
    LinkedBook linked;
    // A path of at least one character and its sheets; the rest (add-ins: 0x3A01) name no book.
    if (biff8() && name_length != biff::supporting_book_self && name_length >= 1 && name_length < 0x3A01) {
        linked.file = file_name_of_path(read_unicode_string(body, CountSize::Two));
        for (std::uint16_t i = 0; i < sheet_count && body.ok() && body.remaining() >= 3; ++i)
            linked.sheets.push_back(read_unicode_string(body, CountSize::Two));
        if (!body.ok())
            linked = {};
    }
    m_linked_books.push_back(std::move(linked));
    return {};
}

//   NAME  options (2: biff::name_flag_builtin), shortcut key (1), name length (1), formula size
//         (2 from BIFF5, else 1); from BIFF5 reserved (2), sheet index + 1 (2; 0 global), lengths
//         of the menu, description, help and status texts (1 each); the name (BIFF8 Unicode
//         characters; one code for a built-in name), the formula's tokens
Result<void> BiffReader::read_name(const Record& record) {
    if (m_version < BiffVersion::Biff5)
        return {}; // older versions: print areas are not read
    BodyReader body(record);
    NameEntry name;
    const std::uint16_t options = body.u16();
    body.skip(1);
    const std::uint8_t length = body.u8();
    const std::uint16_t token_size = body.u16();
    body.skip(2);
    name.sheet = body.u16();
    body.skip(4);
    if (biff8()) {
        name.text = read_unicode_characters(body, length);
    } else {
        auto bytes = body.bytes(length);
        name.text = decode_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    if ((options & biff::name_flag_builtin) && !name.text.empty())
        name.builtin = std::uint8_t(name.text[0]);
    auto tokens = body.bytes(std::min<std::size_t>(token_size, body.remaining()));
    name.tokens.assign(tokens.begin(), tokens.end());
    if (body.ok() || !name.tokens.empty())
        m_names.push_back(std::move(name));
    return {};
}

// Whether a 3-D reference's sheet is `tab` (0-based) of this workbook: a file may keep the print
// areas of another workbook it copied sheets from, under the same sheet index.
bool BiffReader::refers_to_sheet(std::int32_t externsheet_index, std::int32_t tab) const {
    if (externsheet_index < 0 || std::size_t(externsheet_index) >= m_externsheet_tab.size())
        return false;
    const std::uint16_t book = m_externsheet_book[std::size_t(externsheet_index)];
    // Without any SUPBOOK every reference is to this workbook.
    const bool this_workbook = m_supbook_is_this_workbook.empty() ||
                               (book < m_supbook_is_this_workbook.size() && m_supbook_is_this_workbook[book]);
    return this_workbook && m_externsheet_tab[std::size_t(externsheet_index)] == tab;
}

// The areas of a built-in name's formula: a list of (3-D) area or cell references, joined by
// the union operator, possibly inside a memory-function wrapper. Empty when a 3-D reference
// points to another sheet or another workbook than the name's own sheet.
std::vector<Area> BiffReader::areas_of(const NameEntry& name) const {
    std::vector<Area> areas;
    const std::int32_t own_tab = std::int32_t(name.sheet) - 1;
    // BIFF5: a negative index to EXTERNSHEET for this workbook, then the sheet indexes.
    auto biff5_refers_to_own_sheet = [&](ByteReader& reader) {
        const std::int16_t workbook_index = reader.i16();
        reader.skip(8);
        const std::int32_t first_tab = reader.u16(), last_tab = reader.u16();
        return workbook_index < 0 && first_tab == own_tab && last_tab == own_tab;
    };
    ByteReader tokens(name.tokens);
    const bool eight = biff8();
    const std::int32_t row_mask = eight ? 0xFFFF : 0x3FFF;
    const std::int32_t all_rows_last = eight ? 0xFFFF : 0x3FFF;
    while (tokens.ok() && !tokens.at_end()) {
        const std::uint8_t token = tokens.u8();
        const std::uint8_t base = (token & 0x40) ? (token - 0x40) : (token & 0x20) ? (token - 0x20) : token;
        Area area{};
        switch (base) {
        case 0x10: // union
        case 0x15: // parentheses
            continue;
        case 0x09: // memory function wrappers: their size, then the tokens inside
        case 0x06:
            tokens.skip(eight || m_version == BiffVersion::Biff5 ? 2 : 1);
            continue;
        case 0x1B: // ptgArea3d
            if (eight) {
                if (!refers_to_sheet(tokens.u16(), own_tab))
                    return {};
                area.first_row = tokens.u16();
                area.last_row = tokens.u16();
                area.first_column = tokens.u16() & 0x3FFF;
                area.last_column = tokens.u16() & 0x3FFF;
            } else {
                if (!biff5_refers_to_own_sheet(tokens))
                    return {};
                area.first_row = tokens.u16() & row_mask;
                area.last_row = tokens.u16() & row_mask;
                area.first_column = tokens.u8();
                area.last_column = tokens.u8();
            }
            break;
        case 0x1A: // ptgRef3d
            if (eight) {
                if (!refers_to_sheet(tokens.u16(), own_tab))
                    return {};
                area.first_row = area.last_row = tokens.u16();
                area.first_column = area.last_column = tokens.u16() & 0x3FFF;
            } else {
                if (!biff5_refers_to_own_sheet(tokens))
                    return {};
                area.first_row = area.last_row = tokens.u16() & row_mask;
                area.first_column = area.last_column = tokens.u8();
            }
            break;
        case 0x05: // ptgArea
            if (eight) {
                area.first_row = tokens.u16();
                area.last_row = tokens.u16();
                area.first_column = tokens.u16() & 0x3FFF;
                area.last_column = tokens.u16() & 0x3FFF;
            } else {
                area.first_row = tokens.u16() & row_mask;
                area.last_row = tokens.u16() & row_mask;
                area.first_column = tokens.u8();
                area.last_column = tokens.u8();
            }
            break;
        case 0x04: // ptgRef
            area.first_row = area.last_row = tokens.u16() & (eight ? 0xFFFF : row_mask);
            area.first_column = area.last_column = eight ? (tokens.u16() & 0x3FFF) : tokens.u8();
            break;
        default:
            return areas; // anything else: not a plain list of areas
        }
        if (!tokens.ok())
            break;
        if (area.last_row == all_rows_last)
            area.last_row = model::k_max_rows - 1;
        if (area.first_row <= area.last_row && area.first_column <= area.last_column &&
            area.last_row < model::k_max_rows && area.last_column < model::k_max_columns)
            areas.push_back(area);
    }
    return areas;
}

// The print areas and print titles of the built-in names, onto their sheets.
void BiffReader::apply_names() {
    for (const NameEntry& name : m_names) {
        // The names formulas use, kept with their formulas' text for the calculation.
        if (name.builtin == 0xFF &&
            (name.sheet == 0 || (name.sheet <= m_sheets.size() && m_sheets[name.sheet - 1].model_index)))
            if (auto text = decode_formula(name.tokens, 0, 0, false))
                m_book.defined_names().set(
                    {name.text, name.sheet == 0 ? std::nullopt : m_sheets[name.sheet - 1].model_index,
                     *text});
        std::uint8_t builtin = name.builtin;
        if (builtin == 0xFF) {
            std::u16string upper;
            for (char16_t c : name.text)
                upper.push_back(c >= u'a' && c <= u'z' ? char16_t(c - 32) : c);
            if (upper == u"PRINT_AREA")
                builtin = biff::builtin_print_area;
            else if (upper == u"PRINT_TITLES")
                builtin = biff::builtin_print_titles;
        }
        if ((builtin != biff::builtin_print_area && builtin != biff::builtin_print_titles) ||
            name.sheet == 0 || name.sheet > m_sheets.size())
            continue;
        const SheetEntry& entry = m_sheets[name.sheet - 1];
        if (!entry.model_index)
            continue;
        model::Worksheet& sheet = m_book.sheet(*entry.model_index);
        model::PageSetup setup = sheet.page_setup();
        auto areas = areas_of(name);
        if (areas.empty())
            continue;
        if (builtin == biff::builtin_print_area) {
            setup.print_area.clear();
            for (const Area& area : areas)
                setup.print_area.push_back(model::make_range({area.first_row + 1, area.first_column + 1},
                                                             {area.last_row + 1, area.last_column + 1}));
        } else {
            for (const Area& area : areas) {
                if (area.first_column == 0 && area.last_column == model::k_max_columns - 1)
                    setup.print_titles.rows = model::Span{area.first_row + 1, area.last_row + 1};
                else if (area.first_row == 0 && area.last_row == model::k_max_rows - 1)
                    setup.print_titles.columns = model::Span{area.first_column + 1, area.last_column + 1};
            }
        }
        (void)sheet.set_page_setup(setup);
    }
}

// A formula's text for the sheet a reference names (an EXTERNSHEET index in BIFF8, else the
// sheet's own), quoted where the name needs it; nullopt for a sheet that does not exist.
std::optional<std::u16string> BiffReader::sheet_prefix(int index) const {
    std::int32_t tab = index;
    if (biff8()) {
        if (index < 0 || std::size_t(index) >= m_externsheet_tab.size())
            return std::nullopt;
        tab = m_externsheet_tab[index];
        if (tab == -1)
            return std::u16string(u"#REF"); // a sheet that was deleted: "#REF!A1"
        // A sheet of another workbook: "'[Other.xls]Data'!A1", as the server shows a link.
        const std::uint16_t book = m_externsheet_book[std::size_t(index)];
        if (book < m_supbook_is_this_workbook.size() && !m_supbook_is_this_workbook[book]) {
            const LinkedBook& linked = m_linked_books[book];
            if (linked.file.empty() || tab < 0 || std::size_t(tab) >= linked.sheets.size())
                return std::nullopt;
            return formula::sheet_prefix_text(u"[" + linked.file + u"]" + linked.sheets[std::size_t(tab)]);
        }
    }
    if (tab < 0 || std::size_t(tab) >= m_sheets.size())
        return std::nullopt;
    return formula::sheet_prefix_text(m_sheets[tab].name);
}

// A formula's text for the defined name of a NAME token (1-based); nullopt for one unknown.
std::optional<std::u16string> BiffReader::name_text(int index) const {
    if (index < 1 || std::size_t(index) > m_names.size())
        return std::nullopt;
    const NameEntry& name = m_names[index - 1];
    if (name.builtin == biff::builtin_print_area)
        return u"Print_Area";
    if (name.builtin == biff::builtin_print_titles)
        return u"Print_Titles";
    if (name.builtin != 0xFF)
        return std::nullopt;
    return name.text;
}

} // namespace sheetserver::xls
