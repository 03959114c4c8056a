// Workbooks and sheets: what NewBook, OpenBook, SheetSelect, Save, SaveAs and Close send, and what
// stays done when a call in the middle fails.
#include "test_support.h"

#include <oleauto/oleauto.h>

using namespace cellbridge_test;
using recording::Answer;
using recording::describe;

namespace {

class Workbooks : public LibraryTest {};

const std::string k_open_arguments = "BSTR:\"/data/report.xls\", " + missing(11) + ", I2:0";

TEST_F(Workbooks, NewBook_adds_a_workbook_takes_its_sheets_and_targets_A1_Z5000) {
    start();
    std::size_t mark = server().mark();
    EXPECT_EQ(NewBook(), 1);
    EXPECT_EQ(calls_since(mark), (std::vector<std::string>{
                                     "Workbooks#2 method Add(ERROR:80020004)",
                                     "Workbook#3 get Worksheets()",
                                     "Application#1 get ActiveSheet()",
                                     "Worksheet#5 get Range(BSTR:\"A1\", BSTR:\"Z5000\")",
                                 }));
    EXPECT_STREQ(GetMinMax(), "A1:Z5000");
    for (const recording::Call& call : server().calls())
        EXPECT_TRUE(call.wantedResult) << call.text();
    EXPECT_EQ(server().live_objects(), (std::vector<std::string>{"Application#1", "Workbooks#2", "Workbook#3",
                                                                 "Worksheets#4", "Worksheet#5", "Range#6"}));
}

TEST_F(Workbooks, two_NewBook_calls_hold_the_second_workbook_and_release_the_first) {
    start();
    ASSERT_EQ(NewBook(), 1);
    ASSERT_EQ(NewBook(), 1);
    EXPECT_EQ(server().freed_objects(),
              (std::vector<std::string>{"Workbook#3", "Worksheets#4", "Worksheet#5", "Range#6"}));
    std::size_t mark = server().mark();
    ASSERT_TRUE(Close());
    EXPECT_EQ(calls_since(mark),
              std::vector<std::string>{"Workbook#7 method Close(I2:0, " + missing(2) + ")"});
}

struct MissingObject {
    const char* name;
    const char* kind;
    DISPID dispid;
    WORD flags;
};

class NewBookMissing : public LibraryTest, public testing::WithParamInterface<MissingObject> {};

TEST_P(NewBookMissing, returns_0_without_targeting_but_keeps_the_new_empty_buffer) {
    start();
    server().answer(GetParam().kind, GetParam().dispid, GetParam().flags, Answer::null_object());
    std::size_t mark = server().mark();
    EXPECT_EQ(NewBook(), 0);
    for (const std::string& call : calls_since(mark))
        EXPECT_EQ(call.find(" get 197("), std::string::npos) << call;
    // The buffer of 5000 by 26 was made: the first cell takes a text without complaint.
    PutCell(1, 1, "x");
    EXPECT_TRUE(m_boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Objects, NewBookMissing,
    testing::Values(MissingObject{"no_workbook", "Workbooks", dispid::Add, DISPATCH_METHOD},
                    MissingObject{"no_worksheets", "Workbook", dispid::Worksheets, DISPATCH_PROPERTYGET}),
    [](const testing::TestParamInfo<MissingObject>& info) { return info.param.name; });

TEST_F(Workbooks, OpenBook_sends_thirteen_arguments_and_loads_the_used_area) {
    start();
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("F120"));
    OwnedArray values(120, 6);
    VARIANT first = text_value("top left");
    values.set(1, 1, first);
    VariantClear(&first);
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::variant(values.value));
    std::size_t mark = server().mark();
    EXPECT_EQ(OpenBook("/data/report.xls"), 1);
    EXPECT_EQ(calls_since(mark), (std::vector<std::string>{
                                     "Workbooks#2 method Open(" + k_open_arguments + ")",
                                     "Workbook#3 get Worksheets()",
                                     "Application#1 get ActiveSheet()",
                                     "Application#1 get ActiveCell()",
                                     "Range#6 method SpecialCells(I4:11, ERROR:80020004)",
                                     "Range#7 get Address(EMPTY, EMPTY, I4:1, EMPTY, EMPTY)",
                                     "Worksheet#5 get Range(BSTR:\"A1\", BSTR:\"F120\")",
                                     "Range#8 get Value()",
                                 }));
    EXPECT_STREQ(GetMinMax(), "A1:F120");
    BSTR text = reinterpret_cast<BSTR>(GetCell(1, 1));
    EXPECT_EQ(oleauto::utf8_from_bstr(text), "top left");
    SysFreeString(text);
    EXPECT_NO_THROW(GetCell(120, 6));
    EXPECT_THROW(GetCell(121, 6), AutomationError);
    // The active cell and the last cell were temporaries.
    EXPECT_EQ(server().live_objects(), (std::vector<std::string>{"Application#1", "Workbooks#2", "Workbook#3",
                                                                 "Worksheets#4", "Worksheet#5", "Range#8"}));
}

struct PathCase {
    const char* name;
    const char* path;
    const char* sent;
};

class OpenBookPath : public LibraryTest, public testing::WithParamInterface<PathCase> {};

TEST_P(OpenBookPath, converts_the_narrow_path_to_a_wide_string) {
    start();
    std::size_t mark = server().mark();
    OpenBook(GetParam().path);
    ASSERT_FALSE(calls_since(mark).empty());
    EXPECT_EQ(describe(*server().calls()[mark].arguments.at(0)), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Paths, OpenBookPath,
                         testing::Values(PathCase{"null", nullptr, "BSTR:null"},
                                         PathCase{"empty", "", "BSTR:\"\""},
                                         PathCase{"plain", "/tmp/a b.xls", "BSTR:\"/tmp/a b.xls\""},
                                         PathCase{"cyrillic", "/отчёт.xls", "BSTR:\"/отчёт.xls\""}),
                         [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST_F(Workbooks, OpenBook_of_an_empty_sheet_targets_A1_A1_and_keeps_the_single_value) {
    start();
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::integer(42));
    ASSERT_EQ(OpenBook("/data/empty.xls"), 1);
    EXPECT_STREQ(GetMinMax(), "A1:A1");
    EXPECT_EQ(GetCell(1, 1), 42);
    EXPECT_THROW(GetCell(2, 1), AutomationError);
    PutCell(1, 1, "replaced");
    std::size_t mark = server().mark();
    ASSERT_EQ(Commit(), 1);
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{"Range#8 put Value(BSTR:\"replaced\") named(-3)"});
}

TEST_F(Workbooks, OpenBook_without_worksheets_returns_0_and_keeps_range_and_buffer) {
    start_with_new_book();
    server().answer("Workbook", dispid::Worksheets, DISPATCH_PROPERTYGET, Answer::null_object());
    std::size_t mark = server().mark();
    EXPECT_EQ(OpenBook("/data/report.xls"), 0);
    EXPECT_EQ(calls_since(mark).size(), 3u); // open, worksheets, active sheet
    EXPECT_STREQ(GetMinMax(), "A1:Z5000");
}

TEST_F(Workbooks, a_failing_Worksheets_fetch_in_OpenBook_leaves_the_opened_workbook_held) {
    start_with_new_book();
    server().answer("Workbook", dispid::Worksheets, DISPATCH_PROPERTYGET, Answer::failure(E_FAIL));
    EXPECT_THROW(OpenBook("/data/report.xls"), AutomationError);
    std::size_t mark = server().mark();
    ASSERT_TRUE(Save());
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{"Workbook#7 method Save()"});
}

TEST_F(Workbooks, a_failing_value_read_leaves_the_new_target_and_the_earlier_buffer) {
    start_with_new_book();
    PutCell(2, 2, "earlier");
    server().answer("Range", dispid::Address, DISPATCH_PROPERTYGET, Answer::text("C9"));
    server().answer("Range", dispid::Value, DISPATCH_PROPERTYGET, Answer::failure(E_FAIL));
    EXPECT_THROW(OpenBook("/data/report.xls"), AutomationError);
    EXPECT_STREQ(GetMinMax(), "A1:C9");
    std::size_t mark = server().mark();
    ASSERT_EQ(Commit(), 1);
    const recording::Call& commit = server().calls().at(mark);
    EXPECT_EQ(describe(*commit.arguments.at(0)), "ARRAY(BSTR)[0..4999,0..25]");
    EXPECT_EQ(element(*commit.arguments.at(0), 1, 1), "BSTR:\"earlier\"");
}

struct SheetCase {
    int32_t number;
    const char* sent;
};

class SheetSelectNumber : public LibraryTest, public testing::WithParamInterface<SheetCase> {};

TEST_P(SheetSelectNumber, sends_the_low_16_bits_as_a_short_and_makes_the_sheet_current) {
    start_with_new_book();
    EXPECT_EQ(SheetSelect(GetParam().number), 1);
    ASSERT_TRUE(Print("p"));
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           std::string("Worksheets#4 get Item(") + GetParam().sent + ")",
                           "Worksheet#7 method PrintOut(" + missing(4) + ", BSTR:\"p\", " + missing(3) + ")",
                       }));
}

INSTANTIATE_TEST_SUITE_P(Numbers, SheetSelectNumber,
                         testing::Values(SheetCase{2, "I2:2"}, SheetCase{65537, "I2:1"},
                                         SheetCase{32768, "I2:-32768"}, SheetCase{-1, "I2:-1"},
                                         SheetCase{0x12340003, "I2:3"}));

TEST_F(Workbooks, SheetSelect_leaves_the_target_range_on_the_earlier_sheet) {
    start_with_new_book();
    ASSERT_EQ(SheetSelect(2), 1);
    ASSERT_EQ(Commit(), 1);
    EXPECT_EQ(server().calls().back().text(), "Range#6 put Value(ARRAY(BSTR)[0..4999,0..25]) named(-3)");
    SetMinMax("A1:B2");
    EXPECT_EQ(server().calls().back().text(), "Worksheet#7 get Range(BSTR:\"A1\", BSTR:\"B2\")");
}

TEST_F(Workbooks, SheetSelect_returns_0_when_the_server_gives_no_sheet_and_raises_for_a_missing_one) {
    start_with_new_book();
    server().answer("Worksheets", dispid::Item, DISPATCH_PROPERTYGET, Answer::null_object(), 1);
    EXPECT_EQ(SheetSelect(9), 0);
    server().answer("Worksheets", dispid::Item, DISPATCH_PROPERTYGET, Answer::failure(DISP_E_BADINDEX));
    EXPECT_THROW(SheetSelect(10), AutomationError);
}

TEST_F(Workbooks, Save_SaveAs_and_Close_send_their_fixed_arguments) {
    start_with_new_book();
    EXPECT_TRUE(Save());
    EXPECT_TRUE(SaveAs("/out/копия.xls"));
    EXPECT_TRUE(Close());
    EXPECT_TRUE(Save()); // the closed workbook is still the current one
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "Workbook#3 method Save()",
                           "Workbook#3 method SaveAs(BSTR:\"/out/копия.xls\", " + missing(5) + ", I4:2, " +
                               missing(4) + ")",
                           "Workbook#3 method Close(I2:0, " + missing(2) + ")",
                           "Workbook#3 method Save()",
                       }));
    for (const recording::Call& call : server().calls())
        EXPECT_FALSE(call.wantedResult) << call.text() << " has no result, so none is asked for";
}

TEST_F(Workbooks, without_a_workbook_Save_SaveAs_and_Close_send_nothing_and_return_true) {
    start();
    std::size_t mark = server().mark();
    EXPECT_TRUE(Save());
    EXPECT_TRUE(SaveAs("/out/x.xls"));
    EXPECT_TRUE(Close());
    EXPECT_EQ(SheetSelect(1), 0);
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{});
}

TEST_F(Workbooks, a_refused_save_raises_with_the_servers_description) {
    start_with_new_book();
    recording::Exception exception;
    exception.scode = E_ACCESSDENIED;
    exception.source = "Excel";
    exception.description = "Cannot access '/out/x.xls'.";
    server().answer("Workbook", dispid::SaveAs, DISPATCH_METHOD, Answer::raise(exception));
    try {
        SaveAs("/out/x.xls");
        FAIL() << "SaveAs returned";
    } catch (const AutomationError& error) {
        EXPECT_STREQ(error.what(), "Cannot access '/out/x.xls'.");
    }
}

} // namespace
