// Large sheets: their plain cell records (NUMBER, RK, MULRK, LABELSST) are noted and loaded in
// bands of rows on threads, and a large shared-string table is decoded in pieces. The reference
// is the same workbook with an empty CONTINUE after every plain record, which makes the reader
// take each record as it comes; the two must give the same cells, values and styles, with the
// records that meet plain cells mixed in (formulas and their strings, blanks, labels, rows that
// go back, cells written twice, an embedded substream, a column format after the cells).
#include "biff_builder.h"
#include "codepage.h"
#include "consumed_bytes.h"
#include "test_support.h"
#include "xls/format/record_ids.h"
#include "xls/read/read_workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

namespace sheetserver::xls {
namespace {

using testing::Bytes;
using testing::record;

struct SharedText {
    std::u16string characters;
    bool wide = false;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> runs; // (first character, font)
};

// An SST of these strings in records of at most 8224 bytes, as writers split it: a string's
// header moves whole to the next record, its characters continue there after an option byte,
// its runs continue there without one.
std::vector<std::vector<std::uint8_t>> sst_records(const std::vector<SharedText>& strings) {
    constexpr std::size_t k_limit = 8224;
    std::vector<Bytes> bodies(1);
    bodies[0].u32(std::uint32_t(strings.size())).u32(std::uint32_t(strings.size()));
    auto room = [&] { return k_limit - bodies.back().data().size(); };
    for (const SharedText& text : strings) {
        const std::size_t header = 3 + (text.runs.empty() ? 0 : 2);
        if (room() < header + 2)
            bodies.emplace_back();
        bodies.back().u16(std::uint32_t(text.characters.size()));
        bodies.back().u8((text.wide ? 0x01 : 0) | (text.runs.empty() ? 0 : 0x08));
        if (!text.runs.empty())
            bodies.back().u16(std::uint32_t(text.runs.size()));
        const std::size_t width = text.wide ? 2 : 1;
        for (std::size_t i = 0; i < text.characters.size(); ++i) {
            if (room() < width) {
                bodies.emplace_back();
                bodies.back().u8(text.wide ? 1 : 0);
            }
            text.wide ? bodies.back().u16(text.characters[i]) : bodies.back().u8(text.characters[i]);
        }
        for (const auto& [first, font] : text.runs) {
            Bytes run;
            run.u16(first).u16(font);
            for (std::uint8_t byte : run.data()) {
                if (room() == 0)
                    bodies.emplace_back();
                bodies.back().u8(byte);
            }
        }
    }
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        records.push_back(record(i == 0 ? 0x00FC : biff::continue_record, bodies[i]));
    return records;
}

struct LargeWorkbook {
    std::vector<SharedText> strings;
    std::vector<std::vector<std::uint8_t>> globals;
    testing::SheetRecords sheet{"Large", {}};

    // The stream of `copies` sheets of these records, with an empty CONTINUE after each plain
    // record when `one_by_one`.
    std::vector<std::uint8_t> stream(bool one_by_one, std::size_t copies = 1) const {
        testing::SheetRecords copy{sheet.name, {}};
        for (const auto& r : sheet.records) {
            copy.records.push_back(r);
            const std::uint16_t type = std::uint16_t(r[0] | (r[1] << 8));
            if (one_by_one && (type == biff::number || type == biff::rk || type == biff::multiple_rk ||
                               type == biff::label_sst))
                copy.records.push_back(record(biff::continue_record, {}));
        }
        std::vector<testing::SheetRecords> sheets;
        for (std::size_t i = 0; i < copies; ++i) {
            sheets.push_back(copy);
            sheets.back().name += std::to_string(i + 1);
        }
        return testing::biff8_workbook_stream(globals, sheets);
    }
    std::vector<std::uint8_t> file(bool one_by_one) const {
        return testing::in_compound_file(stream(one_by_one));
    }
};

// The offsets of a stream's records of one type, from `from` on, as far as `until` (the globals'
// end, an EOF, when it is biff::end_of_file).
std::vector<std::size_t> records_of(const std::vector<std::uint8_t>& stream, std::uint16_t wanted,
                                    std::size_t from = 0, std::uint16_t until = 0) {
    std::vector<std::size_t> found;
    for (std::size_t at = from; at + 4 <= stream.size();) {
        const std::uint16_t type = std::uint16_t(stream[at] | (stream[at + 1] << 8));
        if (type == wanted)
            found.push_back(at);
        if (until != 0 && type == until)
            break;
        at += 4 + std::size_t(stream[at + 2] | (stream[at + 3] << 8));
    }
    return found;
}

// The starts of the sheets the globals list, in their order.
std::vector<std::uint32_t> listed_starts(const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint32_t> starts;
    for (std::size_t at : records_of(stream, 0x0085, 0, biff::end_of_file)) {
        std::uint32_t start;
        std::memcpy(&start, stream.data() + at + 4, 4);
        starts.push_back(start);
    }
    return starts;
}

// Lists the sheets as starting at `starts`.
void list_sheets_at(std::vector<std::uint8_t>& stream, const std::vector<std::uint32_t>& starts) {
    const std::vector<std::size_t> fields = records_of(stream, 0x0085, 0, biff::end_of_file);
    ASSERT_EQ(fields.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        std::memcpy(stream.data() + fields[i] + 4, &starts[i], 4);
}

// `rows` rows of ten cells and more; every `stir_period`-th row (from half of it on) is stirred
// with records that meet the cells noted before them.
LargeWorkbook make_large_workbook(std::uint32_t rows = 12000, std::uint32_t stir_period = 4000) {
    LargeWorkbook book;
    std::mt19937 random(20261222);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };

    // Strings: short ones, wide ones, long ones that span records, some with runs.
    for (std::uint32_t i = 0; i < 70000; ++i) {
        SharedText text;
        const std::string digits = std::to_string(i);
        text.characters.assign(digits.begin(), digits.end());
        if (i % 7 == 0) {
            text.wide = true;
            text.characters += u"-Жёлтый";
        }
        if (i % 997 == 0)
            text.characters += std::u16string(300 + i % 9000, char16_t(text.wide ? u'ж' : u'x'));
        if (i % 101 == 0)
            text.runs = {{0, 1}, {1, 0}};
        book.strings.push_back(std::move(text));
    }
    // Cell formats that differ in their number format, so that styles tell them apart.
    for (std::uint16_t format : {0, 1, 2, 3, 4, 9, 10, 14, 22})
        book.globals.push_back(
            record(0x00E0, Bytes().u16(0).u16(format).u16(0xFFF5).u16(0x20).u32(0).u32(0).u32(0).u16(0)));
    for (auto& r : sst_records(book.strings))
        book.globals.push_back(std::move(r));

    auto& records = book.sheet.records;
    auto xf = [&] { return std::uint32_t(random() % 9); };
    auto rk_integer = [](std::int32_t value) { return std::uint32_t(value) << 2 | 2; };
    auto formula = [&](std::uint32_t row, std::uint32_t column, bool string_result) {
        Bytes body;
        body.u16(row).u16(column).u16(xf());
        if (string_result)
            body.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0xFFFF);
        else
            body.f64(row * 0.5);
        body.u16(0).u32(0).u16(3).u8(0x1E).u16(column); // =column
        records.push_back(record(0x0006, body));
    };
    // Records that make the noted cells load first come in a few rows only, so that between them
    // lie enough cells for several bands.
    for (std::uint32_t row = 0; row < rows; ++row) {
        const bool stirred = row % stir_period == stir_period / 2;
        Bytes row_body;
        row_body.u16(row).u16(0).u16(12).u16(chance(3) ? 400 : 255).u32(0);
        row_body.u16(chance(2) ? 0x01C0 : 0x0100).u16(std::uint32_t(random() % 9));
        records.push_back(record(0x0208, row_body));
        for (std::uint32_t column = 0; column < 10; ++column) {
            const int kind = int(random() % 100);
            if (kind < 35)
                records.push_back(record(biff::rk, Bytes().u16(row).u16(column).u16(xf()).u32(
                                                       rk_integer(std::int32_t(row * 10 + column)))));
            else if (kind < 45)
                records.push_back(
                    record(biff::number, Bytes().u16(row).u16(column).u16(xf()).f64(row + column / 8.0)));
            else if (kind < 85)
                records.push_back(record(biff::label_sst, Bytes().u16(row).u16(column).u16(xf()).u32(
                                                              std::uint32_t(random() % 70000))));
            else if (kind < 88)
                formula(row, column, false);
            else if (kind < 90 && !stirred)
                formula(row, column, false);
            else if (kind < 90) {
                formula(row, column, true);
                if (chance(
                        50)) // a plain cell between a formula and its string: the string is not the formula's
                    records.push_back(
                        record(biff::rk, Bytes().u16(row).u16(column + 20).u16(0).u32(rk_integer(7))));
                records.push_back(record(0x0207, Bytes().biff8_string("result " + std::to_string(row))));
            } else if (kind < 92)
                records.push_back(record(0x0201, Bytes().u16(row).u16(column).u16(xf())));
            else if (kind < 94)
                records.push_back(
                    record(0x0204, Bytes().u16(row).u16(column).u16(xf()).biff8_string("label")));
            else if (kind < 95)
                records.push_back(record(0x0205, Bytes().u16(row).u16(column).u16(xf()).u8(1).u8(0)));
            else if (kind < 96) // a string the table does not have, then one with runs
                records.push_back(record(biff::label_sst, Bytes().u16(row).u16(column).u16(xf()).u32(
                                                              column % 2 ? 90000 : 101 * column)));
            else if (kind < 97) // not a finite number
                records.push_back(
                    record(biff::number, Bytes().u16(row).u16(column).u16(xf()).u32(0).u32(0x7FF80000)));
            else if (column < 9) // (a run of numbers ends the row: others would write over it)
                records.push_back(
                    record(biff::rk, Bytes().u16(row).u16(column).u16(xf()).u32(rk_integer(5))));
            else {
                Bytes mulrk;
                mulrk.u16(row).u16(column);
                for (std::uint32_t i = 0; i < 4; ++i)
                    mulrk.u16(xf()).u32(rk_integer(std::int32_t(i)));
                records.push_back(record(biff::multiple_rk, mulrk.u16(column + 3)));
            }
            if (chance(3)) // the same cell again, or one written before it in its row
                records.push_back(record(
                    biff::rk,
                    Bytes().u16(row).u16(column / 2 + (stirred ? 5 : 0)).u16(xf()).u32(rk_integer(-1))));
            if (stirred && chance(20)) // a blank that restyles a cell of the row
                records.push_back(record(0x0201, Bytes().u16(row).u16(column / 3).u16(xf())));
            if (stirred && chance(20))
                formula(row, column / 2, false);
        }
        if (stirred) { // rows that go back
            records.push_back(record(
                biff::rk, Bytes().u16(row - std::min(row, 300u)).u16(3).u16(xf()).u32(rk_integer(-3))));
            records.push_back(
                record(biff::label_sst, Bytes().u16(row - std::min(row, 200u)).u16(11).u16(xf()).u32(5)));
        }
        if (row % 1500 == 3) { // cells beyond the grid's columns, a run of numbers that leaves it
            records.push_back(record(biff::rk, Bytes().u16(row).u16(300).u16(xf()).u32(rk_integer(1))));
            records.push_back(record(biff::label_sst, Bytes().u16(row).u16(256).u16(xf()).u32(1)));
            Bytes mulrk;
            mulrk.u16(row).u16(250);
            for (std::uint32_t i = 0; i < 10; ++i)
                mulrk.u16(xf()).u32(rk_integer(std::int32_t(i)));
            records.push_back(record(biff::multiple_rk, mulrk.u16(259)));
        }
        if (row == rows / 2) { // an embedded substream, whose cells are not the sheet's
            records.push_back(record(0x0809, Bytes().u16(0x0600).u16(0x0020).u16(0).u16(0).u32(0).u32(6)));
            records.push_back(record(biff::rk, Bytes().u16(row).u16(1).u16(0).u32(rk_integer(99))));
            records.push_back(record(0x000A, {}));
        }
        if (row == rows * 5 / 6) // a column format after cells
            records.push_back(record(0x007D, Bytes().u16(12).u16(14).u16(3000).u16(3).u16(0).u16(0)));
    }
    return book;
}

// Every stored cell of a sheet as text: address, kind, value, style.
std::string describe_cells(const model::Workbook& book, std::size_t sheet_index = 0) {
    std::ostringstream out;
    const model::Worksheet& sheet = book.sheet(sheet_index);
    sheet.for_each_cell([&](const model::CellView& cell) {
        out << cell.row << ',' << cell.column << ' ' << int(cell.kind) << ' ' << cell.style << ' ';
        if (cell.kind == model::CellKind::Number)
            out << cell.number;
        else if (cell.kind == model::CellKind::Text)
            out << u16_to_utf8(cell.text) << " runs " << cell.runs.size();
        else if (cell.kind == model::CellKind::Formula)
            out << u16_to_utf8(cell.formula->text) << " result " << cell.formula->result.index();
        else
            out << cell.boolean << int(cell.error);
        out << '\n';
    });
    out << "cells " << sheet.stored_cell_count() << " styles " << book.styles().size() << '\n';
    return out.str();
}

// The first line where two descriptions differ (a whole description is too long to print).
std::string first_difference(const std::string& actual, const std::string& expected) {
    std::istringstream a(actual), e(expected);
    std::string line_a, line_e;
    for (std::size_t line = 1;; ++line) {
        const bool more_a = bool(std::getline(a, line_a)), more_e = bool(std::getline(e, line_e));
        if (!more_a && !more_e)
            return {};
        if (line_a != line_e || more_a != more_e)
            return "line " + std::to_string(line) + ": read \"" + line_a + "\", one by one \"" + line_e +
                   "\"";
    }
}

// A sheet of 12,000 rows is noted and loaded in bands; one of 600 rows (too small ever to fill
// two bands) is loaded a row at a time as its records come.
struct SheetSize {
    std::uint32_t rows, stir_period;
    std::size_t fewest_cells;
};
class SheetSizes : public ::testing::TestWithParam<SheetSize> {};
INSTANTIATE_TEST_SUITE_P(LargeSheet, SheetSizes,
                         ::testing::Values(SheetSize{12000, 4000, 80000}, SheetSize{600, 200, 4000}));

TEST_P(SheetSizes, read_as_the_same_records_taken_one_by_one) {
    const LargeWorkbook large = make_large_workbook(GetParam().rows, GetParam().stir_period);
    auto one_by_one = read_workbook_bytes(large.file(true), "one_by_one.xls");
    ASSERT_TRUE(one_by_one) << one_by_one.error().message;
    const std::string expected = describe_cells(*one_by_one);

    testing::TemporaryFolder folder;
    const auto path = folder.path() / "large.xls";
    testing::write_bytes(path, large.file(false));
    auto from_file = read_workbook_file(path.string()); // the stream parsed where it lies in the file
    ASSERT_TRUE(from_file) << from_file.error().message;
    EXPECT_EQ(first_difference(describe_cells(*from_file), expected), "");
    auto from_bytes = read_workbook_bytes(large.file(false), "large.xls");
    ASSERT_TRUE(from_bytes) << from_bytes.error().message;
    EXPECT_EQ(first_difference(describe_cells(*from_bytes), expected), "");
    EXPECT_GT(from_file->sheet(0).stored_cell_count(), GetParam().fewest_cells);
}

// A stream large enough that the reader gives back the pages it has read for the last time: every
// sheet reads as when each record is taken as it comes, however the globals list the sheets (in
// the stream's order, the last first, one sheet twice, one at a chart or at bytes like a BOF inside
// a sheet read before: such a sheet stays empty, as it always did).
TEST(LargeSheet, sheets_of_a_large_stream_read_the_same_in_any_listed_order) {
    LargeWorkbook large = make_large_workbook();
    // A number whose bytes begin as a BOF record does, among the cells of row 3000.
    const std::vector<std::uint8_t> bof_like = {0x09, 0x08, 0x00, 0x06, 0x10, 0x00, 0x00, 0x00};
    auto& records = large.sheet.records;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i][0] == 0x08 && records[i][1] == 0x02 && records[i][4] == (3000 & 0xFF) &&
            records[i][5] == (3000 >> 8)) {
            Bytes number;
            number.u16(3000).u16(20).u16(0);
            for (std::uint8_t byte : bof_like)
                number.u8(byte);
            records.insert(records.begin() + std::ptrdiff_t(i + 1), record(biff::number, number));
            break;
        }
    struct Listing {
        const char* what;
        std::vector<int> sheets; // the copy each listed sheet starts at; -1: inside the first copy
    };
    const std::vector<Listing> listings = {
        {"in the stream's order", {0, 1, 2}},
        {"the last first", {2, 0, 1}},
        {"one twice", {1, 1, 0}},
        {"at a chart inside a sheet read before", {0, 1, -2}},
        {"inside the cells of a sheet read before", {0, 1, -1}},
    };
    testing::TemporaryFolder folder;
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.what);
        std::vector<std::uint8_t> noted = large.stream(false, 3), one_by_one = large.stream(true, 3);
        ASSERT_GT(noted.size(), ConsumedBytes::k_min_stream_size);
        for (std::vector<std::uint8_t>* stream : {&noted, &one_by_one}) {
            const std::vector<std::uint32_t> copies = listed_starts(*stream);
            const std::size_t chart = records_of(*stream, 0x0809, copies[0]).at(1); // after its own BOF
            const std::size_t inside = std::size_t(
                std::search(stream->begin() + copies[0], stream->end(), bof_like.begin(), bof_like.end()) -
                stream->begin());
            std::vector<std::uint32_t> starts;
            for (int sheet : listing.sheets)
                starts.push_back(sheet == -1   ? std::uint32_t(inside)
                                 : sheet == -2 ? std::uint32_t(chart)
                                               : copies[std::size_t(sheet)]);
            list_sheets_at(*stream, starts);
        }
        auto expected = read_workbook_bytes(one_by_one, "one_by_one.xls"); // a bare stream reads as well
        ASSERT_TRUE(expected) << expected.error().message;
        const auto path = folder.path() / "large.xls";
        testing::write_bytes(path, noted); // (too large for the test's compound files)
        auto from_file = read_workbook_file(path.string());
        ASSERT_TRUE(from_file) << from_file.error().message;
        ASSERT_EQ(from_file->sheet_count(), expected->sheet_count());
        for (std::size_t sheet = 0; sheet < expected->sheet_count(); ++sheet)
            EXPECT_EQ(first_difference(describe_cells(*from_file, sheet), describe_cells(*expected, sheet)),
                      "")
                << "sheet " << sheet;
        EXPECT_GT(from_file->sheet(0).stored_cell_count(), 80000u);
    }
}

TEST(LargeSheet, shared_strings_decoded_in_pieces_are_the_strings_written) {
    LargeWorkbook large = make_large_workbook();
    large.sheet.records.clear(); // string i in row i / 10, column i % 10
    for (std::uint32_t i = 0; i < large.strings.size(); ++i)
        large.sheet.records.push_back(record(biff::label_sst, Bytes().u16(i / 10).u16(i % 10).u16(0).u32(i)));
    auto book = read_workbook_bytes(large.file(false), "strings.xls");
    ASSERT_TRUE(book) << book.error().message;
    for (std::uint32_t i = 0; i < large.strings.size(); ++i) {
        const model::CellView cell = book->sheet(0).cell(std::int32_t(i / 10 + 1), std::int32_t(i % 10 + 1));
        ASSERT_EQ(cell.kind, model::CellKind::Text) << "string " << i;
        ASSERT_EQ(u16_to_utf8(cell.text), u16_to_utf8(large.strings[i].characters)) << "string " << i;
        ASSERT_EQ(cell.runs.size(), large.strings[i].runs.size()) << "string " << i;
    }
}

// Characters that read, from the middle of a string, as a run of one-character strings: the
// guessed starts of the first pass land inside strings, and the pass must find the real ones.
TEST(LargeSheet, shared_strings_that_look_like_strings_inside_are_read_whole) {
    LargeWorkbook large;
    std::u16string lookalike;
    for (int i = 0; i < 40; ++i)
        lookalike += std::u16string{u'\x01', u'\0', u'\0', u'A'};
    for (std::uint32_t i = 0; i < 30000; ++i)
        large.strings.push_back({lookalike + char16_t(u'a' + i % 26), false, {}});
    large.globals = sst_records(large.strings);
    for (std::uint32_t i = 0; i < large.strings.size(); ++i)
        large.sheet.records.push_back(record(biff::label_sst, Bytes().u16(i / 10).u16(i % 10).u16(0).u32(i)));
    auto book = read_workbook_bytes(large.file(false), "lookalike.xls");
    ASSERT_TRUE(book) << book.error().message;
    for (std::uint32_t i = 0; i < large.strings.size(); ++i) {
        const model::CellView cell = book->sheet(0).cell(std::int32_t(i / 10 + 1), std::int32_t(i % 10 + 1));
        ASSERT_EQ(cell.kind, model::CellKind::Text) << "string " << i;
        ASSERT_TRUE(cell.text == large.strings[i].characters) << "string " << i;
    }
}

} // namespace
} // namespace sheetserver::xls
