// The target range and the cell buffer: address texts, reading range texts, PutCell's cleaning and
// widening, GetCell on each buffer shape, Commit.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <cstring>

using namespace cellbridge_test;
using recording::Answer;
using recording::describe;

namespace {

class CellBuffer : public LibraryTest {
  protected:
    // The text that the last Worksheet.Range fetch asked for as its second cell, and GetMinMax.
    std::string last_target() {
        for (auto call = server().calls().rbegin(); call != server().calls().rend(); ++call)
            if (call->objectKind == "Worksheet" && call->dispid == dispid::Range)
                return describe(*call->arguments.at(0)) + " " + describe(*call->arguments.at(1));
        return "none";
    }
    // The buffer that Commit sends.
    const VARIANT& committed() {
        EXPECT_EQ(Commit(), 1);
        return *server().calls().back().arguments.at(0);
    }
};

struct AddressCase {
    int32_t rows;
    int32_t columns;
    const char* range; // GetMinMax afterwards
};

class CellAddress : public CellBuffer, public testing::WithParamInterface<AddressCase> {};

TEST_P(CellAddress, SetMinMaxInt_targets_A1_to_the_cell_address_and_GetMinMax_reports_it) {
    start_with_new_book();
    SetMinMaxInt(GetParam().rows, GetParam().columns);
    const char* text = GetMinMax();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, GetParam().range);
    EXPECT_LE(std::strlen(text), 15u);
    EXPECT_EQ(last_target().substr(0, 10), "BSTR:\"A1\" ");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, CellAddress,
    testing::Values(AddressCase{1, 1, "A1:A1"}, AddressCase{5000, 26, "A1:Z5000"},
                    AddressCase{10, 27, "A1:AA10"}, AddressCase{7, 52, "A1:AZ7"},
                    AddressCase{7, 53, "A1:BA7"}, AddressCase{65534, 230, "A1:HV65534"},
                    AddressCase{1, 702, "A1:ZZ1"},
                    // Outside the address model: no letters, and never more than 15 characters.
                    AddressCase{5, 703, "A1:5"}, AddressCase{5, 0, "A1:5"}, AddressCase{-3, 1, "A1:A-3"},
                    AddressCase{INT32_MIN, 1, "A1:A-2147483648"},
                    AddressCase{INT32_MIN, 27, "A1:AA-214748364"}));

struct RangeTextCase {
    const char* text;
    const char* range;
};

class RangeText : public CellBuffer, public testing::WithParamInterface<RangeTextCase> {};

TEST_P(RangeText, SetMinMax_reads_what_follows_the_first_colon) {
    start_with_new_book();
    SetMinMax(GetParam().text);
    EXPECT_STREQ(GetMinMax(), GetParam().range);
    EXPECT_EQ(last_target(), std::string("BSTR:\"A1\" BSTR:\"") + (GetParam().range + 3) + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RangeText,
    testing::Values(RangeTextCase{"A1:Z5000", "A1:Z5000"}, RangeTextCase{"C3:F10", "A1:F10"},
                    RangeTextCase{"F10", "A1:F10"}, RangeTextCase{"A1:AB7", "A1:AB7"},
                    RangeTextCase{"A1:a10", "A1:AG10"}, // the code of 'a' is 97: column 33
                    RangeTextCase{"A1:ABC5", "A1:A5"},  // three letters count the first alone
                    RangeTextCase{"A1:B2:C3", "A1:B2"}, // the row stops at the second colon
                    RangeTextCase{"A1: 12", "A1:12"},   // no letters: column -64, no letters written
                    RangeTextCase{"A1:\xC3\x84"
                                  "7",
                                  "A1:0"}, // a byte above 0x7F ends the letters
                    RangeTextCase{"A1:B99999999999", "A1:B2147483647"}));

TEST_F(CellBuffer, SetMinMax_records_the_bounds_that_PutCell_compares_with_but_keeps_the_buffer) {
    start_with_new_book();
    SetMinMax("A1:a3"); // 3 rows, 33 columns; the buffer stays 5000 by 26
    std::size_t mark = server().mark();
    PutCell(3, 33, "beyond the buffer");
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{});
    EXPECT_EQ(m_boxes.size(), 1u);
    PutCell(4, 1, "below"); // widens to 1004 rows: the buffer grows to 33 columns
    EXPECT_EQ(last_target(), "BSTR:\"A1\" BSTR:\"AG1004\"");
    PutCell(3, 33, "now inside");
    PutCell(1, 34, "right");
    EXPECT_EQ(last_target(), "BSTR:\"A1\" BSTR:\"AR1004\"");
    EXPECT_EQ(m_boxes.size(), 1u);
    const VARIANT& buffer = committed();
    EXPECT_EQ(describe(buffer), "ARRAY(BSTR)[0..4999,0..43]");
    EXPECT_EQ(element(buffer, 2, 32), "BSTR:\"now inside\"");
}

TEST_F(CellBuffer, before_any_targeting_GetMinMax_is_a_colon_and_the_same_pointer_every_time) {
    start();
    const char* first = GetMinMax();
    EXPECT_STREQ(first, ":");
    SetMinMax("A1:C3"); // no worksheet yet: nothing is sent, the texts are written
    EXPECT_EQ(GetMinMax(), first);
    EXPECT_STREQ(first, "A1:C3");
    SetMinMaxInt(2, 2);
    EXPECT_STREQ(GetMinMax(), "A1:B2");
    EXPECT_EQ(calls(), std::vector<std::string>{"Application#1 get Workbooks()"});
    EXPECT_EQ(Commit(), 1); // no range held: nothing is sent
    EXPECT_EQ(calls().size(), 1u);
}

struct CleanCase {
    const char* name;
    const char* text;
    const char* stored;
};

class PutCellText : public CellBuffer, public testing::WithParamInterface<CleanCase> {};

TEST_P(PutCellText, deletes_line_breaks_and_tabs_then_trims) {
    start_with_new_book();
    PutCell(1, 1, GetParam().text);
    EXPECT_EQ(element(committed(), 0, 0), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PutCellText,
    testing::Values(CleanCase{"breaks_close_up", "  x\r\ny\tz  ", "BSTR:\"xyz\""},
                    CleanCase{"inner_space_kept", "\v\f a  b \v", "BSTR:\"a  b\""},
                    CleanCase{"high_bytes_are_no_space", "\xC2\xA0x\xC2\xA0", "BSTR:\"\xC2\xA0x\xC2\xA0\""},
                    CleanCase{"only_space", " \t\r\n ", "BSTR:\"\""}, CleanCase{"null", nullptr, "BSTR:\"\""},
                    CleanCase{"cyrillic", " Итого ", "BSTR:\"Итого\""},
                    CleanCase{"breaks_among_the_trimmed_ends", "\t \va\r b \n\f\t", "BSTR:\"a b\""},
                    CleanCase{"four_byte_character", "\xF0\x9F\x93\x84 x", "BSTR:\"\xF0\x9F\x93\x84 x\""},
                    CleanCase{"invalid_bytes_replaced_one_each",
                              "a\xFF\xC3"
                              "b\xED\xA0\x80",
                              "BSTR:\"a\xEF\xBF\xBD\xEF\xBF\xBD"
                              "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    CleanCase{"longer_than_a_short_string", "  a text of more than thirty characters\r\n",
                              "BSTR:\"a text of more than thirty characters\""}),
    [](const testing::TestParamInfo<CleanCase>& info) { return info.param.name; });

TEST_F(CellBuffer, a_new_book_buffer_is_5000_by_26_null_strings_indexed_from_0) {
    start_with_new_book();
    PutCell(1, 1, "A1");
    PutCell(5000, 26, "Z5000");
    const VARIANT& buffer = committed();
    EXPECT_EQ(server().calls().back().text(), "Range#6 put Value(ARRAY(BSTR)[0..4999,0..25]) named(-3)");
    EXPECT_EQ(element(buffer, 0, 0), "BSTR:\"A1\"");
    EXPECT_EQ(element(buffer, 4999, 25), "BSTR:\"Z5000\"");
    EXPECT_EQ(element(buffer, 0, 1), "BSTR:null");
    EXPECT_EQ(calls().size(), 1u); // PutCell itself sent nothing
    EXPECT_EQ(Commit(), 1);        // the buffer stays and goes again
    EXPECT_EQ(element(*server().calls().back().arguments.at(0), 4999, 25), "BSTR:\"Z5000\"");
}

struct WideningCase {
    const char* name;
    int32_t row;
    int32_t column;
    std::vector<std::string> targets; // the ranges re-targeted, in order
    bool stored;
    const char* buffer; // the committed buffer afterwards
};

class Widening : public CellBuffer, public testing::WithParamInterface<WideningCase> {};

TEST_P(Widening, PutCell_retargets_grows_the_buffer_and_stores_or_reports) {
    start_with_new_book();
    PutCell(1, 1, "first");
    PutCell(GetParam().row, GetParam().column, "put");
    std::vector<std::string> targets;
    for (const recording::Call& call : server().calls())
        targets.push_back(describe(*call.arguments.at(1)));
    EXPECT_EQ(targets, GetParam().targets);
    const VARIANT& buffer = committed();
    EXPECT_EQ(describe(buffer), GetParam().buffer);
    EXPECT_EQ(element(buffer, 0, 0), "BSTR:\"first\"") << "a widening lost a stored cell";
    if (GetParam().stored) {
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(element(buffer, GetParam().row - 1, GetParam().column - 1), "BSTR:\"put\"");
    } else {
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].caption, "Cellbridge");
        EXPECT_EQ(m_boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
        char expected[1024] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DISP_E_BADINDEX,
                       0, expected, sizeof expected, nullptr);
        EXPECT_EQ(m_boxes[0].text, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Widening,
    testing::Values(
        WideningCase{"last_cell_inside", 5000, 26, {}, true, "ARRAY(BSTR)[0..4999,0..25]"},
        WideningCase{"one_row_below", 5001, 1, {"BSTR:\"Z6001\""}, true, "ARRAY(BSTR)[0..6000,0..25]"},
        WideningCase{"row_6000", 6000, 1, {"BSTR:\"Z7000\""}, true, "ARRAY(BSTR)[0..6999,0..25]"},
        WideningCase{"column_27", 1, 27, {"BSTR:\"AK5000\""}, true, "ARRAY(BSTR)[0..4999,0..36]"},
        WideningCase{"both_see_the_new_rows",
                     6000,
                     30,
                     {"BSTR:\"Z7000\"", "BSTR:\"AN7000\""},
                     true,
                     "ARRAY(BSTR)[0..6999,0..39]"},
        WideningCase{"rows_capped", 70000, 1, {"BSTR:\"Z65534\""}, false, "ARRAY(BSTR)[0..65533,0..25]"},
        WideningCase{"columns_capped", 1, 300, {"BSTR:\"HV5000\""}, false, "ARRAY(BSTR)[0..4999,0..229]"},
        WideningCase{"row_0_is_outside", 0, 1, {}, false, "ARRAY(BSTR)[0..4999,0..25]"},
        // Unsigned: -1 is beyond the bounds, and -1 + 1000 gives 999 rows; the buffer never shrinks.
        WideningCase{"negative_row", -1, 1, {"BSTR:\"Z999\""}, false, "ARRAY(BSTR)[0..4999,0..25]"}),
    [](const testing::TestParamInfo<WideningCase>& info) { return info.param.name; });

TEST_F(CellBuffer, a_row_inside_the_widened_bounds_does_not_retarget_again) {
    start_with_new_book();
    PutCell(6000, 1, "a");
    PutCell(5500, 1, "b");
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_STREQ(GetMinMax(), "A1:Z7000");
    EXPECT_EQ(element(committed(), 5499, 0), "BSTR:\"b\"");
}

TEST_F(CellBuffer, before_any_workbook_a_put_is_reported_as_no_buffer) {
    start();
    PutCell(1, 1, "x");
    ASSERT_EQ(m_boxes.size(), 1u);
    char expected[1024] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, E_INVALIDARG, 0,
                   expected, sizeof expected, nullptr);
    EXPECT_EQ(m_boxes[0].text, expected);
}

TEST_F(CellBuffer, a_failing_retarget_raises_keeps_the_range_and_stores_nothing) {
    start_with_new_book();
    server().answer("Worksheet", dispid::Range, DISPATCH_PROPERTYGET, Answer::failure(E_FAIL));
    EXPECT_THROW(PutCell(6000, 1, "lost"), AutomationError);
    EXPECT_STREQ(GetMinMax(), "A1:Z7000"); // the texts were written before the call
    EXPECT_THROW(SetMinMax("A1:C3"), AutomationError);
    server().reset();
    EXPECT_EQ(Commit(), 1);
    EXPECT_EQ(server().calls().back().text(), "Range#6 put Value(ARRAY(BSTR)[0..4999,0..25]) named(-3)");
}

TEST_F(CellBuffer, Commit_returns_0_when_the_server_refuses_and_shows_nothing) {
    start_with_new_book();
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYPUT, Answer::failure(E_FAIL), 1);
    EXPECT_EQ(Commit(), 0);
    recording::Exception exception;
    exception.description = "refused";
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYPUT, Answer::raise(exception), 1);
    EXPECT_EQ(Commit(), 0);
    EXPECT_EQ(Commit(), 1);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CellBuffer, GetCell_reads_a_loaded_buffer_from_1_by_the_kind_of_each_cell) {
    start();
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("C2"));
    OwnedArray values(2, 3);
    VARIANT text = text_value("Привет");
    VARIANT number = integer_value(-7);
    VARIANT real = double_value(1.5);
    values.set(1, 1, text);
    values.set(1, 2, number);
    values.set(1, 3, real);
    VariantClear(&text);
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::variant(values.value));
    ASSERT_EQ(OpenBook("/data/values.xls"), 1);

    BSTR first = reinterpret_cast<BSTR>(GetCell(1, 1));
    BSTR second = reinterpret_cast<BSTR>(GetCell(1, 1));
    EXPECT_NE(first, second) << "each call hands out a new string";
    EXPECT_EQ(oleauto::utf8_from_bstr(first), "Привет");
    SysFreeString(first);
    SysFreeString(second);
    EXPECT_EQ(GetCell(1, 2), -7);
    std::int32_t lowHalf;
    double value = 1.5;
    std::memcpy(&lowHalf, &value, sizeof lowHalf);
    EXPECT_EQ(GetCell(1, 3), lowHalf);
    EXPECT_EQ(GetCell(2, 1), 0); // empty
    for (auto [row, column] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 4}, {-1, 1}})
        EXPECT_THROW(GetCell(row, column), AutomationError) << row << "," << column;
}

TEST_F(CellBuffer, PutCell_on_a_loaded_buffer_stores_a_variant_at_the_same_cell_GetCell_reads) {
    start();
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("B2"));
    OwnedArray values(2, 2);
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::variant(values.value));
    ASSERT_EQ(OpenBook("/data/values.xls"), 1);
    PutCell(2, 1, "new");
    BSTR read = reinterpret_cast<BSTR>(GetCell(2, 1));
    EXPECT_EQ(oleauto::utf8_from_bstr(read), "new");
    SysFreeString(read);
    const VARIANT& buffer = committed();
    EXPECT_EQ(describe(buffer), "ARRAY(VARIANT)[1..2,1..2]");
    EXPECT_EQ(element(buffer, 2, 1), "BSTR:\"new\"");
}

// A large buffer replaced by a small one is freed beside the caller; the small one is read at once
// and the large one is gone by the time the library is unloaded (the test's process ends cleanly).
TEST_F(CellBuffer, a_small_book_opened_after_a_large_one_reads_its_own_cells) {
    start();
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("J20000"));
    {
        OwnedArray large(20000, 10);
        VARIANT text = text_value("large");
        for (LONG row = 1; row <= 20000; ++row)
            large.set(row, 2, text);
        VariantClear(&text);
        server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::variant(large.value));
    }
    ASSERT_EQ(OpenBook("/data/large.xls"), 1);
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("A1"));
    VARIANT small = text_value("small");
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::variant(small));
    VariantClear(&small);
    ASSERT_EQ(OpenBook("/data/small.xls"), 1);
    BSTR read = reinterpret_cast<BSTR>(GetCell(1, 1));
    EXPECT_EQ(oleauto::utf8_from_bstr(read), "small");
    SysFreeString(read);
    EXPECT_THROW(GetCell(2, 2), AutomationError);
}

TEST_F(CellBuffer, widening_a_loaded_buffer_keeps_its_values_and_first_index) {
    start();
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("B2"));
    OwnedArray values(2, 2);
    VARIANT number = integer_value(11);
    values.set(2, 2, number);
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::variant(values.value));
    ASSERT_EQ(OpenBook("/data/values.xls"), 1);
    PutCell(3, 3, "grown");
    EXPECT_STREQ(GetMinMax(), "A1:M1003");
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(GetCell(2, 2), 11);
    const VARIANT& buffer = committed();
    EXPECT_EQ(describe(buffer), "ARRAY(VARIANT)[1..1003,1..13]");
    EXPECT_EQ(element(buffer, 2, 2), "I4:11");
    EXPECT_EQ(element(buffer, 3, 3), "BSTR:\"grown\"");
}

TEST_F(CellBuffer, widening_a_one_cell_buffer_makes_it_an_array_around_the_value) {
    start();
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::integer(42));
    ASSERT_EQ(OpenBook("/data/one.xls"), 1);
    PutCell(1, 2, "beside");
    EXPECT_STREQ(GetMinMax(), "A1:L1");
    EXPECT_TRUE(m_boxes.empty());
    const VARIANT& buffer = committed();
    EXPECT_EQ(describe(buffer), "ARRAY(VARIANT)[1..1,1..12]");
    EXPECT_EQ(element(buffer, 1, 1), "I4:42");
    EXPECT_EQ(element(buffer, 1, 2), "BSTR:\"beside\"");
}

TEST_F(CellBuffer, GetCell_on_a_new_book_buffer_reads_the_put_text_or_0) {
    start_with_new_book();
    PutCell(2, 3, "q");
    BSTR read = reinterpret_cast<BSTR>(GetCell(2, 3));
    EXPECT_EQ(oleauto::utf8_from_bstr(read), "q");
    SysFreeString(read);
    EXPECT_EQ(GetCell(1, 1), 0);
    EXPECT_THROW(GetCell(5001, 1), AutomationError);
}

} // namespace
