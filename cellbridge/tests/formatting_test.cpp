// Cell formatting: the range lookup, borders in their order, fills, widths, heights, alignment, and
// what stays put when the server refuses in the middle.
#include "test_support.h"

using namespace cellbridge_test;
using recording::Answer;

namespace {

// Base of the formatting tests, which compare the exact calls an export sends to the recording
// server.
class Formatting : public LibraryTest {
  protected:
    // Calls of the last export only, after a mark taken before it.
    std::vector<std::string> m_sent;
    // Marks the record, runs the export and keeps what was added since. If the export throws,
    // m_sent is not updated, so the tests of refused calls take their own mark.
    template <typename F> auto sent_by(F&& call) {
        std::size_t mark = server().mark();
        auto result = call();
        m_sent = calls_since(mark);
        return result;
    }
};

// A range text and the two arguments of Range expected from it, written as the server records
// them.
struct LookupCase {
    const char* text;
    const char* cells;
};

class RangeLookup : public Formatting, public testing::WithParamInterface<LookupCase> {};

// The part before the first colon becomes the first argument and everything after it the second,
// so "A1:B2:C3" gives "A1" and "B2:C3". Without a colon the first argument is empty and the whole
// text goes second. Null counts as an empty text.
TEST_P(RangeLookup, splits_the_range_text_at_the_first_colon) {
    start_with_new_book();
    EXPECT_EQ(sent_by([] { return SetColor(GetParam().text, 0x00FF00); }), 1);
    // A new book leaves six live objects, so the range fetched next is number 7 and its interior
    // number 8. 65280 is 0x00FF00 in decimal, and named(-3) is DISPID_PROPERTYPUT, the named
    // argument that a property put carries.
    EXPECT_EQ(m_sent, (std::vector<std::string>{
                          std::string("Worksheet#5 get Range(") + GetParam().cells + ")",
                          "Range#7 get Interior()", "Interior#8 put Color(I4:65280) named(-3)"}));
}

INSTANTIATE_TEST_SUITE_P(Texts, RangeLookup,
                         testing::Values(LookupCase{"A1:C3", "BSTR:\"A1\", BSTR:\"C3\""},
                                         LookupCase{"B2", "BSTR:\"\", BSTR:\"B2\""},
                                         LookupCase{"A1:B2:C3", "BSTR:\"A1\", BSTR:\"B2:C3\""},
                                         LookupCase{"A1:", "BSTR:\"A1\", BSTR:\"\""},
                                         LookupCase{":C3", "BSTR:\"\", BSTR:\"C3\""},
                                         LookupCase{"", "BSTR:\"\", BSTR:\"\""},
                                         LookupCase{nullptr, "BSTR:\"\", BSTR:\"\""}));

// The flags in the order of the export's parameters, and the border indexes expected in the order
// they are sent, which is a different one.
struct BorderCase {
    const char* name;
    int32_t flags[6]; // inside horizontal, inside vertical, right, left, top, bottom
    std::vector<int> indexes;
};

class Borders : public Formatting, public testing::WithParamInterface<BorderCase> {};

TEST_P(Borders, sets_weight_colour_and_style_of_each_chosen_border_in_the_fixed_order) {
    start_with_new_book();
    const int32_t* f = GetParam().flags;
    int32_t result =
        sent_by([f] { return SetCellsBorder("A1:C3", f[0], f[1], f[2], f[3], f[4], f[5], 1, -4138, 5); });
    EXPECT_EQ(result, 1);
    // Stops the test before the first two entries are read if fewer were recorded.
    ASSERT_GE(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0], "Worksheet#5 get Range(BSTR:\"A1\", BSTR:\"C3\")");
    EXPECT_EQ(m_sent[1], "Range#7 get Borders()");
    std::vector<std::string> expected = {m_sent[0], m_sent[1]};
    // The border is fetched anew for each of its three properties, so every index uses up three
    // object numbers. With only the bottom border chosen, Border#9 takes the weight, Border#10 the
    // colour index and Border#11 the line style, all for index 9.
    int object = 9; // Range#7, Borders#8, then one Border per fetch
    for (int index : GetParam().indexes)
        for (const char* put : {"put Weight(I4:-4138)", "put ColorIndex(I4:5)", "put LineStyle(I4:1)"}) {
            expected.push_back("Borders#8 get Item(I4:" + std::to_string(index) + ")");
            expected.push_back("Border#" + std::to_string(object++) + " " + put + " named(-3)");
        }
    EXPECT_EQ(m_sent, expected);
    // The six are the objects that were live before the call; everything fetched during it must
    // have been released.
    EXPECT_EQ(server().live_objects().size(), 6u) << "a border, the collection or the range was kept";
}

// With all flags set the order is inside horizontal 12, inside vertical 11, bottom 9, left 7,
// right 10, top 8. Only the lowest byte of a flag counts: 0x100 to 0x500 all end in a zero byte
// and choose nothing, so the last case sets just the left border.
INSTANTIATE_TEST_SUITE_P(
    Flags, Borders,
    testing::Values(BorderCase{"none", {0, 0, 0, 0, 0, 0}, {}},
                    BorderCase{"bottom_only", {0, 0, 0, 0, 0, 1}, {9}},
                    BorderCase{"all", {1, 1, 1, 1, 1, 1}, {12, 11, 9, 7, 10, 8}},
                    BorderCase{"edges_only", {0, 0, 1, 1, 1, 1}, {9, 7, 10, 8}},
                    BorderCase{"high_bytes_ignored", {0x100, 0x200, 0x300, 1, 0x400, 0x500}, {7}}),
    [](const testing::TestParamInfo<BorderCase>& info) { return info.param.name; });

TEST_F(Formatting, a_refused_border_leaves_the_earlier_borders_set) {
    start_with_new_book();
    // Makes the server refuse the colour index, the second of the three puts on a border.
    server().answer("Border", dispid::ColorIndex, DISPATCH_PROPERTYPUT, Answer::failure(E_INVALIDARG));
    std::size_t mark = server().mark();
    EXPECT_THROW(SetCellsBorder("A1:B2", 1, 1, 0, 0, 0, 0, 1, 2, 99), AutomationError);
    // Each put needs a fetch of its own, so weight and colour index make four calls. Neither the
    // line style nor the second chosen border is reached.
    EXPECT_EQ(calls_since(mark).size(), 2u + 4u); // range, borders, then weight and the refused colour index
    // The objects fetched before the refusal are released although the export throws.
    EXPECT_EQ(server().live_objects().size(), 6u);
}

// The text given to the export and the cell address expected from it. The row height tests use it
// too, with a row in the column field.
struct ColumnCase {
    const char* column;
    const char* cell;
};

class ColumnWidth : public Formatting, public testing::WithParamInterface<ColumnCase> {};

// The text is not parsed: "1" is appended to whatever is given, so "C5" becomes "C51". Nor is it
// split at a colon: "C:E" gives "C:E1", and the same address is sent as both corners of the range.
TEST_P(ColumnWidth, puts_the_width_on_the_cell_of_row_1) {
    start_with_new_book();
    EXPECT_TRUE(sent_by([] { return SetColWidth(GetParam().column, 15); }));
    std::string cell = std::string("BSTR:\"") + GetParam().cell + "\"";
    EXPECT_EQ(m_sent, (std::vector<std::string>{"Worksheet#5 get Range(" + cell + ", " + cell + ")",
                                                "Range#7 put ColumnWidth(I4:15) named(-3)"}));
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnWidth,
                         testing::Values(ColumnCase{"C", "C1"}, ColumnCase{"AA", "AA1"},
                                         ColumnCase{"C5", "C51"}, ColumnCase{"C:E", "C:E1"},
                                         ColumnCase{"", "1"}, ColumnCase{nullptr, "1"}));

class RowHeight : public Formatting, public testing::WithParamInterface<ColumnCase> {};

// Mirrors the column width: "A" is put in front of the text, so "12" becomes "A12", and an empty
// or null row leaves a bare "A".
TEST_P(RowHeight, puts_the_height_on_the_cell_of_column_A) {
    start_with_new_book();
    EXPECT_TRUE(sent_by([] { return SetRowHeight(GetParam().column, 30); }));
    std::string cell = std::string("BSTR:\"") + GetParam().cell + "\"";
    EXPECT_EQ(m_sent, (std::vector<std::string>{"Worksheet#5 get Range(" + cell + ", " + cell + ")",
                                                "Range#7 put RowHeight(I4:30) named(-3)"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, RowHeight,
                         testing::Values(ColumnCase{"12", "A12"}, ColumnCase{"", "A"},
                                         ColumnCase{nullptr, "A"}));

TEST_F(Formatting, SetColorIndex_puts_the_palette_index_on_the_interior) {
    start_with_new_book();
    EXPECT_TRUE(sent_by([] { return SetColorIndex("B2:D4", 6); }));
    EXPECT_EQ(m_sent, (std::vector<std::string>{"Worksheet#5 get Range(BSTR:\"B2\", BSTR:\"D4\")",
                                                "Range#7 get Interior()",
                                                "Interior#8 put ColorIndex(I4:6) named(-3)"}));
    // The range and its interior are both released once the colour is set.
    EXPECT_EQ(server().live_objects().size(), 6u);
}

// Four flags and the form each is sent in; sent follows the same order: wrap, indent, shrink,
// merge.
struct ParamsCase {
    const char* name;
    int32_t wrap, indent, shrink, merge;
    const char* sent[4];
};

class Params : public Formatting, public testing::WithParamInterface<ParamsCase> {};

// The order is part of what is checked: orientation goes between wrap and indent. The flags travel
// as 16-bit integers holding 0 or 1, not as VARIANT_BOOL, whose true is -1.
TEST_P(Params, puts_all_seven_properties_in_order_with_booleans_as_short_integers) {
    start_with_new_book();
    const ParamsCase& p = GetParam();
    EXPECT_TRUE(
        sent_by([&p] { return SetParams("A1:B1", -4108, -4160, p.wrap, 90, p.indent, p.shrink, p.merge); }));
    EXPECT_EQ(m_sent, (std::vector<std::string>{
                          "Worksheet#5 get Range(BSTR:\"A1\", BSTR:\"B1\")",
                          "Range#7 put HorizontalAlignment(I4:-4108) named(-3)",
                          "Range#7 put VerticalAlignment(I4:-4160) named(-3)",
                          std::string("Range#7 put WrapText(") + p.sent[0] + ") named(-3)",
                          "Range#7 put Orientation(I4:90) named(-3)",
                          std::string("Range#7 put AddIndent(") + p.sent[1] + ") named(-3)",
                          std::string("Range#7 put ShrinkToFit(") + p.sent[2] + ") named(-3)",
                          std::string("Range#7 put MergeCells(") + p.sent[3] + ") named(-3)",
                      }));
}

// Again only the lowest byte decides, and any nonzero value is sent as 1: 0x1FF keeps 0xFF and
// gives 1, while 0x100 and 0x8000 keep zero and give 0.
INSTANTIATE_TEST_SUITE_P(
    Booleans, Params,
    testing::Values(ParamsCase{"wrap_only", 1, 0, 0, 0, {"I2:1", "I2:0", "I2:0", "I2:0"}},
                    ParamsCase{"all_but_wrap", 0, 1, 1, 1, {"I2:0", "I2:1", "I2:1", "I2:1"}},
                    ParamsCase{"lowest_byte", 0x100, 0x1FF, 0, 0x8000, {"I2:0", "I2:1", "I2:0", "I2:0"}}),
    [](const testing::TestParamInfo<ParamsCase>& info) { return info.param.name; });

TEST_F(Formatting, a_refused_fourth_put_leaves_the_first_three_applied) {
    start_with_new_book();
    server().answer("Range", dispid::Orientation, DISPATCH_PROPERTYPUT, Answer::failure(E_INVALIDARG));
    std::size_t mark = server().mark();
    EXPECT_THROW(SetParams("A1", 1, 1, 1, 500, 0, 0, 0), AutomationError);
    // One call fetches the range and four are puts: horizontal alignment, vertical alignment, wrap
    // and the refused orientation. Nothing is sent after the refusal, and nothing is sent to undo
    // the first three.
    EXPECT_EQ(calls_since(mark).size(), 1u + 4u);
    EXPECT_EQ(server().live_objects().size(), 6u);
}

// The server runs but no book was made. The flags passed are all set, so an export that did not
// stop early would have something to send.
TEST_F(Formatting, without_a_worksheet_every_function_succeeds_and_sends_nothing) {
    start();
    // Taken after start(), so the calls made while starting are not counted.
    std::size_t mark = server().mark();
    EXPECT_EQ(SetCellsBorder("A1:B2", 1, 1, 1, 1, 1, 1, 1, 2, 3), 1);
    EXPECT_EQ(SetColor("A1", 1), 1);
    EXPECT_TRUE(SetColorIndex("A1", 1));
    EXPECT_TRUE(SetColWidth("A", 1));
    EXPECT_TRUE(SetRowHeight("1", 1));
    EXPECT_TRUE(SetParams("A1", 1, 1, 1, 1, 1, 1, 1));
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{});
}

} // namespace
