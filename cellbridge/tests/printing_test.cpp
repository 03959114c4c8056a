// Printing and page layout: PrintOut's eight arguments, views, orientation, page breaks.
#include "test_support.h"

using namespace cellbridge_test;
using recording::Answer;

namespace {

class Printing : public LibraryTest {};

struct PrinterCase {
    const char* name;
    const char* printer;
    const char* sent;
};

class PrinterName : public Printing, public testing::WithParamInterface<PrinterCase> {};

TEST_P(PrinterName, goes_fifth_among_seven_omitted_arguments) {
    start_with_new_book();
    EXPECT_TRUE(Print(GetParam().printer));
    EXPECT_EQ(calls(), std::vector<std::string>{"Worksheet#5 method PrintOut(" + missing(4) + ", " +
                                                GetParam().sent + ", " + missing(3) + ")"});
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrinterName,
    testing::Values(PrinterCase{"plain", "Office", "BSTR:\"Office\""},
                    PrinterCase{"null", nullptr, "BSTR:null"}, PrinterCase{"empty", "", "BSTR:\"\""},
                    PrinterCase{"cyrillic", "Бухгалтерия on srv", "BSTR:\"Бухгалтерия on srv\""}),
    [](const testing::TestParamInfo<PrinterCase>& info) { return info.param.name; });

TEST_F(Printing, an_unknown_printer_raises_the_servers_error) {
    start_with_new_book();
    recording::Exception exception;
    exception.description = "Printer 'Nowhere' is not known.";
    server().answer("Worksheet", dispid::PrintOut, DISPATCH_METHOD, Answer::raise(exception));
    try {
        Print("Nowhere");
        FAIL() << "Print returned";
    } catch (const AutomationError& error) {
        EXPECT_STREQ(error.what(), "Printer 'Nowhere' is not known.");
    }
}

struct LayoutCase {
    const char* name;
    bool (*call)();
    std::vector<std::string> sent;
};

class Layout : public Printing, public testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, fetches_the_object_puts_the_value_unchanged_and_releases_it) {
    start_with_new_book();
    EXPECT_TRUE(GetParam().call());
    EXPECT_EQ(calls(), GetParam().sent);
    EXPECT_EQ(server().live_objects().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Layout,
    testing::Values(
        LayoutCase{"page_break_preview",
                   [] { return SetView(2); },
                   {"Application#1 get ActiveWindow()", "Window#7 put View(I4:2) named(-3)"}},
        LayoutCase{"view_3",
                   [] { return SetView(3); },
                   {"Application#1 get ActiveWindow()", "Window#7 put View(I4:3) named(-3)"}},
        LayoutCase{"landscape",
                   [] { return SetPageOrient(2); },
                   {"Worksheet#5 get PageSetup()", "PageSetup#7 put Orientation(I4:2) named(-3)"}},
        LayoutCase{"orientation_0",
                   [] { return SetPageOrient(0); },
                   {"Worksheet#5 get PageSetup()", "PageSetup#7 put Orientation(I4:0) named(-3)"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST_F(Printing, a_rejected_view_raises) {
    start_with_new_book();
    server().answer("Window", dispid::View, DISPATCH_PROPERTYPUT, Answer::failure(DISP_E_OVERFLOW));
    EXPECT_THROW(SetView(99), AutomationError);
    EXPECT_EQ(server().live_objects().size(), 6u);
}

struct BreakCase {
    const char* name;
    Answer count;
    bool dragged;
};

class PageBreaks : public Printing, public testing::WithParamInterface<BreakCase> {};

TEST_P(PageBreaks, counts_first_and_drags_only_the_first_break) {
    start_with_new_book();
    server().answer("VPageBreaks", dispid::Count, DISPATCH_PROPERTYGET, GetParam().count);
    EXPECT_EQ(DragVPageBreak(-4161, 1), GetParam().dragged);
    std::vector<std::string> expected = {"Worksheet#5 get VPageBreaks()", "VPageBreaks#7 get Count()"};
    if (GetParam().dragged) {
        expected.push_back("VPageBreaks#7 get Item(I4:1)");
        expected.push_back("VPageBreak#8 method DragOff(I4:-4161, I4:1)");
    }
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(server().live_objects().size(), 6u);
    if (GetParam().dragged) {
        EXPECT_EQ(server().freed_objects(), (std::vector<std::string>{"VPageBreak#8", "VPageBreaks#7"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, PageBreaks,
                         testing::Values(BreakCase{"none", Answer::integer(0), false},
                                         BreakCase{"three", Answer::integer(3), true},
                                         BreakCase{"short_count_converted", Answer::short_integer(2), true},
                                         BreakCase{"text_count_converted", Answer::text("1"), true},
                                         BreakCase{"short_zero", Answer::short_integer(0), false}),
                         [](const testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

TEST_F(Printing, a_count_that_cannot_be_converted_raises_the_conversions_status) {
    start_with_new_book();
    server().answer("VPageBreaks", dispid::Count, DISPATCH_PROPERTYGET, Answer::text("many"));
    try {
        DragVPageBreak(-4161, 1);
        FAIL() << "DragVPageBreak returned";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.status(), DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(Printing, without_a_worksheet_Print_and_SetPageOrient_succeed_and_DragVPageBreak_does_not) {
    start();
    std::size_t mark = server().mark();
    EXPECT_TRUE(Print("Office"));
    EXPECT_TRUE(SetPageOrient(1));
    EXPECT_FALSE(DragVPageBreak(-4161, 1));
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{});
    EXPECT_TRUE(SetView(1)); // the Application is there
    EXPECT_EQ(calls_since(mark).size(), 2u);
}

} // namespace
