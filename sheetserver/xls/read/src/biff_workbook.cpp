// The driver of the BIFF reader: the stream's version, the globals, then each worksheet, its
// records passed to their readers through the tables; the plain cell records noted in passing
// and loaded together (plain_cells.h).
#include "biff_reader.h"

#include <algorithm>
#include <string>

namespace sheetserver::xls {

namespace {

// A BIFF stream whose records run out before the EOF record of the part being read. Real files
// end every part with EOF (every file of the development corpus does, those of old and foreign
// writers included); a stream without it is cut short, a copy or download broken off at a record
// boundary, and showing what was read would pass a part of the workbook off as the whole.
ReadError cut_stream(const std::string& part) {
    return corrupt("the file is cut short: its records end before the end of " + part);
}

// The kind of substream a BOF record opens (biff::substream_globals, ...); 0 when it does not say.
std::uint16_t substream_kind(const Record& bof) {
    BodyReader body(bof);
    body.skip(2);
    const std::uint16_t kind = body.u16();
    return body.ok() ? kind : 0;
}

} // namespace

Result<void> BiffReader::run() {
    if (m_stream.size() < 4)
        return corrupt("the workbook stream is too short to hold a record");
    const std::uint16_t first = load_u16(m_stream.data());
    if (!is_bof(first))
        return corrupt("the workbook stream does not begin with a BOF record");
    if (first == biff::beginning_of_file_biff2)
        m_version = BiffVersion::Biff2;
    else if (first == biff::beginning_of_file_biff3)
        m_version = BiffVersion::Biff3;
    else if (first == biff::beginning_of_file_biff4)
        m_version = BiffVersion::Biff4;
    else {
        const std::uint16_t length = load_u16(m_stream.data() + 2);
        const std::uint16_t version = length >= 2 && m_stream.size() >= 6 ? load_u16(m_stream.data() + 4) : 0;
        if (version == biff::version_biff8)
            m_version = BiffVersion::Biff8;
        else if (version == biff::version_biff5 || version == 0x0400 || version == 0x0300 ||
                 version == 0x0200)
            m_version = BiffVersion::Biff5;
        else
            m_version = m_in_workbook_stream ? BiffVersion::Biff8 : BiffVersion::Biff5;
    }
    m_styles.set_version(version_number());
    if (m_version <= BiffVersion::Biff4) {
        TRY(read_bare_worksheet());
    } else {
        TRY(read_workbook_globals());
        // The globals are read (their texts and styles copied out): what lies before the first
        // sheet is not read again.
        const std::size_t first_sheet = first_sheet_offset_from(0);
        ConsumedBytes(m_stream, first_sheet).release(0, first_sheet);
        for (std::size_t i = 0; i < m_sheets.size(); ++i) {
            SheetEntry& entry = m_sheets[i];
            if (entry.type != 0)
                continue; // chart, macro and module sheets are not worksheets
            // A sheet's records are read forward from its start; those of the sheets after it,
            // wherever they start, are kept.
            const std::size_t next_sheet = first_sheet_offset_from(i + 1);
            m_consumed = ConsumedBytes(m_stream, next_sheet);
            // The sheets after it in the list mostly follow it in the stream.
            const std::size_t end = next_sheet > entry.offset ? next_sheet : m_stream.size();
            TRY(read_sheet(entry, end > entry.offset ? end - entry.offset : 0));
        }
        m_consumed = ConsumedBytes();
    }
    if (m_book.sheet_count() == 0) {
        // A workbook of chart sheets only: the book still needs a worksheet to show.
        auto added = m_book.add_sheet(m_book.next_sheet_name());
        if (!added)
            return corrupt("the workbook has no worksheet");
    }
    apply_names();
    choose_active_sheet();
    m_styles.finish();
    return {};
}

// The globals: fonts, formats, styles, palette, sheets, names, shared strings.
// The globals: fonts, formats, styles, palette, sheets, names, shared strings.
Result<void> BiffReader::read_workbook_globals() {
    RecordReader reader(m_stream);
    Record record;
    bool first = true;
    while (true) {
        // The shared strings are read where they lie, their CONTINUE records not joined.
        if (!first && reader.position() + 4 <= m_stream.size() &&
            load_u16(m_stream.data() + reader.position()) == biff::shared_strings)
            if (const std::size_t after = read_shared_strings_in_place(reader.position())) {
                reader.seek(after);
                continue;
            }
        // A stream that ends before the globals' EOF is cut short (see cut_stream above).
        if (!TRY(reader.next(record)))
            return cut_stream("the workbook globals");
        if (first) {
            first = false;
            if (substream_kind(record) == biff::substream_workspace)
                return ReadError{ReadErrorKind::Unsupported,
                                 "the file is a workspace (a list of workbooks), not a workbook"};
            continue;
        }
        if (record.type == biff::end_of_file)
            break;
        if (const GlobalsRecordReader* globals = globals_record_reader(record.type))
            TRY((this->*globals->read)(record));
    }
    return {};
}

// Passes a record of a worksheet to its reader.
void BiffReader::read_sheet_record(const Record& record, SheetState& state) {
    const SheetRecordReader* reader = sheet_record_reader(record.type);
    if (!reader || !reader->keeps_pending_string)
        state.pending_string.reset();
    if (reader && reader->read && (!reader->biff2_only || biff2()))
        (this->*reader->read)(record, state);
}

// Whether a record sets or reads cells that noted plain cells might be (or whose look a noted
// cell takes on when loaded: row and column styles).
bool BiffReader::must_load_pending_before(const Record& record, const PendingCells& pending) const {
    if (pending.empty())
        return false;
    const SheetRecordReader* reader = sheet_record_reader(record.type);
    if (!reader)
        return false;
    const std::uint8_t* p = record.body.data();
    const std::size_t size = record.body.size();
    switch (reader->reach) {
    case Reach::Nothing:
        return false;
    case Reach::OneCell:
        return size < 4 || pending.meets(load_u16(p), load_u16(p + 2), load_u16(p + 2));
    case Reach::RowFrom:
        return size < 4 || pending.meets(load_u16(p), load_u16(p + 2), model::k_max_columns - 1);
    case Reach::WholeRow:
        return size < 2 || pending.meets(load_u16(p), 0, model::k_max_columns - 1);
    case Reach::Everything:
        return true;
    }
    return true;
}

void BiffReader::finish_sheet(SheetState& state) {
    model::Worksheet& sheet = *state.sheet;
    for (const Area& area : state.merges) {
        if (area.first_row > area.last_row || area.first_column > area.last_column ||
            area.last_row >= model::k_max_rows || area.last_column >= model::k_max_columns)
            continue;
        (void)sheet.merge(model::make_range({area.first_row + 1, area.first_column + 1},
                                            {area.last_row + 1, area.last_column + 1}));
    }
    state.setup.fit_to_pages = state.fit_to_page;
    if (!sheet.set_page_setup(state.setup)) {
        // A value the model refuses: keep the defaults for the page setup rather than fail the book.
        model::PageSetup fallback;
        fallback.orientation = state.setup.orientation;
        fallback.paper_size = state.setup.paper_size;
        fallback.header = state.setup.header;
        fallback.footer = state.setup.footer;
        (void)sheet.set_page_setup(fallback);
    }
    std::uint16_t zoom = state.zoom.value_or(
        state.window.view == model::SheetView::PageBreakPreview ? state.zoom_preview : state.zoom_normal);
    if (zoom >= 10 && zoom <= 400)
        state.window.zoom_percent = zoom;
    (void)sheet.set_window(state.window);
    auto selected = state.pane_selection.find(state.active_pane);
    if (selected == state.pane_selection.end() && !state.pane_selection.empty())
        selected = state.pane_selection.begin();
    if (selected != state.pane_selection.end())
        (void)sheet.set_active_cell(selected->second);
}

namespace {

// A sheet's name as the book can take it: characters it refuses replaced, cut to 31, unique.
std::u16string usable_sheet_name(std::u16string name, model::Workbook& book) {
    for (char16_t& c : name)
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']' ||
            c < 0x20)
            c = u'_';
    if (name.size() > 31)
        name.resize(31);
    while (!name.empty() && name.front() == u'\'')
        name.erase(name.begin());
    while (!name.empty() && name.back() == u'\'')
        name.pop_back();
    if (name.empty())
        return book.next_sheet_name();
    if (!book.find_sheet(name))
        return name;
    // A name used twice (which the format forbids): a numbered variant, tried a few times only,
    // since a file may repeat one name thousands of times.
    for (std::size_t n = book.sheet_count() + 1; n < book.sheet_count() + 4; ++n) {
        std::u16string suffix = u" (" + model::to_u16(std::to_string(n)) + u")";
        std::u16string candidate = name.substr(0, 31 - suffix.size()) + suffix;
        if (!book.find_sheet(candidate))
            return candidate;
    }
    return book.next_sheet_name();
}

} // namespace

Result<void> BiffReader::read_sheet(SheetEntry& entry, std::size_t extent) {
    if (entry.offset >= m_stream.size() || entry.offset + 4 > m_stream.size() ||
        !is_bof(load_u16(m_stream.data() + entry.offset)))
        return corrupt("the sheet \"" + u16_to_utf8(entry.name) +
                       "\" does not start where the workbook says (byte " + std::to_string(entry.offset) +
                       ")");
    auto added = m_book.add_sheet(usable_sheet_name(entry.name, m_book));
    if (!added)
        return corrupt("the sheet \"" + u16_to_utf8(entry.name) +
                       "\" cannot be added: " + added.error().message);
    entry.model_index = added.value();
    SheetState state;
    state.sheet = &m_book.sheet(added.value());
    state.sheet->set_visibility(entry.visibility);
    // A sheet that starts inside one read already would be read again (a hostile file could list
    // thousands): it stays empty, so the work is bounded by the stream's size.
    for (const auto& [start, end] : m_parsed)
        if (entry.offset >= start && entry.offset < end)
            return {};
    RecordReader reader(m_stream);
    reader.seek(entry.offset);
    const PlainCellReader plain = plain_cell_reader();
    Record record;
    bool first = true;
    int depth = 0;             // embedded substreams (charts inside a sheet) have their own BOF .. EOF
    std::int32_t last_xf = -1; // the XF whose style was made last for a plain cell
    // A sheet too small ever to be loaded in bands has its plain cells loaded as they come, a
    // row at a time (each row before any other record is read), instead of noted first.
    const bool load_as_they_come = extent < PendingCells::k_min_bytes_for_bands;
    PlainCellReader::RowLoader rows(plain);
    std::size_t loaded_from = m_stream.size(), loaded_to = 0; // where its plain cell records lie
    while (true) {
        // Plain cell records are noted, to be loaded together (see plain_cells.h).
        const std::size_t at = reader.position();
        std::size_t next = at;
        if (depth == 0 && !first) {
            while (const std::size_t end = plain.plain_end(next)) {
                const std::uint8_t* body = m_stream.data() + next + 4;
                const std::uint16_t type = load_u16(body - 4);
                const std::size_t size = end - next - 4;
                if (!load_as_they_come) {
                    if (!state.pending.accepts_row(load_u16(body)))
                        state.pending.load(*state.sheet, plain, m_consumed);
                    state.pending.note(next, end, body, size, type);
                }
                PlainCellReader::for_each_cell_xf(body, size, type, [&](std::uint16_t xf) {
                    if (xf != last_xf) { // made in the order the cells name them, as they come
                        (void)m_styles.style_of_xf(xf);
                        last_xf = xf;
                    }
                });
                if (load_as_they_come)
                    rows.add(*state.sheet, type, body, size);
                next = end;
            }
        }
        if (next != at) {
            loaded_from = std::min(loaded_from, at);
            loaded_to = std::max(loaded_to, next);
            state.pending_string.reset();
            reader.seek(next);
            continue;
        }
        rows.flush(*state.sheet); // the row's cells are in before another record is read
        if (depth == 0 && !first && row_record_changes_nothing(at, state)) {
            state.pending_string.reset();
            reader.seek(at + 4 + load_u16(m_stream.data() + at + 2));
            continue;
        }
        auto more = reader.next(record);
        if (!more)
            return ReadError{more.error().kind,
                             "in the sheet \"" + u16_to_utf8(entry.name) + "\": " + more.error().message};
        if (!more.value())
            return cut_stream(depth == 0 ? "the sheet \"" + u16_to_utf8(entry.name) + "\""
                                         : "a chart inside the sheet \"" + u16_to_utf8(entry.name) + "\"");
        if (is_bof(record.type)) {
            if (!first) {
                state.pending.load(*state.sheet, plain, m_consumed);
                ++depth;
            }
            first = false;
            continue;
        }
        if (record.type == biff::end_of_file) {
            if (depth == 0)
                break;
            --depth;
            continue;
        }
        if (depth == 0) {
            if (must_load_pending_before(record, state.pending))
                state.pending.load(*state.sheet, plain, m_consumed);
            else if (PlainCellReader::is_plain_kind(record.type))
                state.pending.note_read_among(); // (continued, not finite, a string with runs)
            read_sheet_record(record, state);
        }
    }
    state.pending.load(*state.sheet, plain, m_consumed);
    rows.flush(*state.sheet);
    if (load_as_they_come)
        m_consumed.release(loaded_from, loaded_to);
    m_parsed.emplace_back(entry.offset, reader.position());
    finish_sheet(state);
    return {};
}

// BIFF2 to BIFF4: one stream that is one worksheet, its fonts and formats included.
Result<void> BiffReader::read_bare_worksheet() {
    auto added = m_book.add_sheet(usable_sheet_name(m_bare_sheet_name, m_book));
    if (!added)
        return corrupt("the worksheet cannot be added: " + added.error().message);
    SheetState state;
    state.sheet = &m_book.sheet(added.value());
    RecordReader reader(m_stream);
    Record record;
    bool first = true;
    while (true) {
        if (!TRY(reader.next(record)))
            return cut_stream("the worksheet");
        if (first) {
            first = false;
            if (substream_kind(record) == biff::substream_workspace)
                return ReadError{
                    ReadErrorKind::Unsupported,
                    "the file is a BIFF4 workbook of bound sheets, which this reader does not read"};
            continue;
        }
        if (record.type == biff::end_of_file)
            break;
        // The globals' records and the sheet's are of different types; each is read by its own.
        if (const GlobalsRecordReader* globals = globals_record_reader(record.type))
            TRY((this->*globals->read)(record));
        read_sheet_record(record, state);
    }
    finish_sheet(state);
    return {};
}

std::size_t BiffReader::first_sheet_offset_from(std::size_t first) const {
    std::size_t offset = m_stream.size();
    for (std::size_t i = first; i < m_sheets.size(); ++i)
        if (m_sheets[i].type == 0)
            offset = std::min<std::size_t>(offset, m_sheets[i].offset);
    return offset;
}

void BiffReader::choose_active_sheet() {
    // At least one sheet must be visible for the book to be shown.
    bool any_visible = false;
    for (std::size_t i = 0; i < m_book.sheet_count(); ++i)
        any_visible = any_visible || m_book.sheet(i).visibility() == model::Visibility::Visible;
    if (!any_visible)
        m_book.sheet(0).set_visibility(model::Visibility::Visible);
    std::optional<std::size_t> active;
    if (m_active_tab < m_sheets.size())
        active = m_sheets[m_active_tab].model_index;
    if (!active || !m_book.set_active_sheet(*active)) {
        for (std::size_t i = 0; i < m_book.sheet_count(); ++i)
            if (m_book.set_active_sheet(i))
                break;
    }
}

Result<void> read_biff_stream(std::span<std::uint8_t> stream, bool in_workbook_stream, model::Workbook& book,
                              std::u16string_view password, std::u16string_view bare_sheet_name) {
    BiffReader reader(stream, in_workbook_stream, book, password, bare_sheet_name);
    return reader.run();
}

} // namespace sheetserver::xls
