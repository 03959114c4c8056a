// Workbooks and sheets: adding, activating, closing, saving (read back by another program) and
// opening; the window's view, the page setup and the manual vertical page breaks.
#include "object_model_fixture.h"

#include <command_output.h>
#include <scratch_folder.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace sheetserver::automation::testing {
namespace {

using V = Variant;

TEST(ApplicationTest, active_objects_are_nothing_until_a_workbook_is_open) {
    auto application = create_application();
    for (DISPID member : {dispid::ActiveSheet, dispid::ActiveCell, dispid::ActiveWindow}) {
        Outcome outcome = get(application.get(), member);
        ASSERT_EQ(outcome.status, S_OK);
        EXPECT_EQ(outcome.result.type(), VT_DISPATCH);
        EXPECT_EQ(outcome.object(), nullptr);
    }
    EXPECT_EQ(get(application.get(), dispid::Visible).result.get().boolVal, VARIANT_FALSE);
    ASSERT_EQ(put(application.get(), dispid::Visible, V::boolean(true)).status, S_OK);
    EXPECT_EQ(get(application.get(), dispid::Visible).result.get().boolVal, VARIANT_TRUE);
}

TEST_F(ObjectModelTest, a_new_workbook_has_three_sheets_and_shows_the_first) {
    auto sheets = fetch(workbook.get(), dispid::Worksheets);
    EXPECT_EQ(int_of(sheets.get(), dispid::Count), 3);
    for (SHORT i = 1; i <= 3; ++i)
        EXPECT_EQ(get(fetch(sheets.get(), dispid::Item, {V::i2(i)}).get(), dispid::Name).text(),
                  "Sheet" + std::to_string(i));
    EXPECT_EQ(get(sheet.get(), dispid::Name).text(), "Sheet1");
    EXPECT_EQ(get(fetch(application.get(), dispid::ActiveCell).get(), dispid::Address).text(), "$A$1");
    EXPECT_EQ(get(workbook.get(), dispid::Name).text(), "Book1");

    // A second Add leaves the first open and becomes the active one.
    auto second = object_of(call(workbooks.get(), dispid::Add, {V::missing()}));
    EXPECT_EQ(get(second.get(), dispid::Name).text(), "Book2");
    EXPECT_EQ(int_of(workbooks.get(), dispid::Count), 2);
    set_value(u"A1", V::r8(1)); // on Book1's sheet, held from before
    auto active = fetch(application.get(), dispid::ActiveSheet);
    EXPECT_EQ(get(fetch(active.get(), dispid::Range, {V::text(u"A1"), V::missing()}).get(), dispid::Value)
                  .result.type(),
              VT_EMPTY);
}

TEST_F(ObjectModelTest, closing_discards_and_leaves_held_objects_failing_cleanly) {
    set_value(u"A1", V::r8(5));
    auto cell = range(u"A1");
    ASSERT_EQ(call(workbook.get(), dispid::Close, {V::i2(0), V::missing(), V::missing()}).status, S_OK);
    EXPECT_EQ(int_of(workbooks.get(), dispid::Count), 0);
    EXPECT_EQ(get(application.get(), dispid::ActiveSheet).object(), nullptr);
    for (Outcome outcome :
         {get(cell.get(), dispid::Value), get(sheet.get(), dispid::Range, {V::text(u"A1"), V::missing()}),
          call(workbook.get(), dispid::Save), put(cell.get(), dispid::Value, V::r8(1))}) {
        EXPECT_EQ(outcome.status, DISP_E_EXCEPTION);
        EXPECT_NE(outcome.description.find("closed"), std::string::npos) << outcome.description;
    }
}

TEST_F(ObjectModelTest, worksheets_item_is_not_activation) {
    auto sheets = fetch(workbook.get(), dispid::Worksheets);
    auto second = fetch(sheets.get(), dispid::Item, {V::i2(2)});
    EXPECT_EQ(get(fetch(application.get(), dispid::ActiveSheet).get(), dispid::Name).text(), "Sheet1");
    ASSERT_EQ(call(second.get(), dispid::Activate).status, S_OK);
    EXPECT_EQ(get(fetch(application.get(), dispid::ActiveSheet).get(), dispid::Name).text(), "Sheet2");
}

TEST_F(ObjectModelTest, view_and_orientation_are_kept_per_sheet) {
    auto window = fetch(application.get(), dispid::ActiveWindow);
    EXPECT_EQ(int_of(window.get(), dispid::View), 1);
    for (LONG view : {2, 3, 1}) {
        ASSERT_EQ(put(window.get(), dispid::View, V::i4(view)).status, S_OK);
        EXPECT_EQ(int_of(window.get(), dispid::View), view);
    }
    auto setup = fetch(sheet.get(), dispid::PageSetup);
    ASSERT_EQ(put(setup.get(), dispid::Orientation, V::i4(2)).status, S_OK);
    EXPECT_EQ(int_of(setup.get(), dispid::Orientation), 2);
    EXPECT_EQ(put(setup.get(), dispid::Orientation, V::i4(0)).status, DISP_E_EXCEPTION);
}

TEST_F(ObjectModelTest, dragging_a_manual_break_off_removes_it) {
    auto breaks = fetch(sheet.get(), dispid::VPageBreaks);
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 0);
    for (const char16_t* before : {u"F1", u"C5", u"K2"})
        ASSERT_EQ(call(breaks.get(), dispid::Add, {V::object(range(before).get())}).status, S_OK);
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 3);

    auto first = fetch(breaks.get(), dispid::Item, {V::i4(1)});
    EXPECT_EQ(call(first.get(), dispid::DragOff, {V::i4(-4162), V::i4(1)}).status, DISP_E_EXCEPTION)
        << "upward";
    EXPECT_EQ(call(first.get(), dispid::DragOff, {V::i4(-4161), V::i4(2)}).status, DISP_E_EXCEPTION)
        << "region 2";
    ASSERT_EQ(call(first.get(), dispid::DragOff, {V::i4(-4161), V::i4(1)}).status, S_OK);
    EXPECT_EQ(int_of(breaks.get(), dispid::Count), 2);
    // The first was the one before column C; F and K remain, and the old object is spent.
    EXPECT_EQ(get(get(fetch(breaks.get(), dispid::Item, {V::i4(1)}).get(), dispid::Location).object(),
                  dispid::Address)
                  .text(),
              "$F$1");
    EXPECT_EQ(call(first.get(), dispid::DragOff, {V::i4(-4161), V::i4(1)}).status, DISP_E_EXCEPTION);
}

// A folder of its own for files, removed afterwards, and the current directory restored.
class FileTest : public ObjectModelTest {
  protected:
    // Cells of the first sheet as another program reads them: "row,column,type,value" lines.
    static std::string read_with_xlrd(const std::filesystem::path& file) {
        std::string command = "/usr/bin/python3 -c \"import sys, xlrd\n"
                              "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                              "for r in range(s.nrows):\n"
                              "  for c in range(s.ncols):\n"
                              "    v = s.cell(r, c)\n"
                              "    if v.ctype: print(r, c, v.ctype, repr(v.value))\" '" +
                              file.string() + "' 2>&1";
        return test_support::command_output(command).text;
    }

    test_support::ScratchFolder scratch{"sheetserver-files"};
    const std::filesystem::path& folder = scratch.path();
    test_support::CurrentFolder here{folder};
};

TEST_F(FileTest, save_writes_a_new_book_under_its_name_here_and_another_program_reads_it) {
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_FAIL() << "Debian's python3 with xlrd is needed to read the file back";
    set_value(u"A1", V::text(u"total"));
    set_value(u"B2", V::r8(2.5));
    set_value(u"C1", V::text(u"TRUE"));
    ASSERT_EQ(call(workbook.get(), dispid::Save).status, S_OK);
    ASSERT_TRUE(std::filesystem::exists(folder / "Book1.xls"));
    EXPECT_EQ(read_with_xlrd(folder / "Book1.xls"), "0 0 1 'total'\n0 2 4 1\n1 1 2 2.5\n");
    EXPECT_EQ(get(workbook.get(), dispid::Name).text(), "Book1.xls");
}

TEST_F(FileTest, save_as_takes_the_library_arguments_and_refuses_what_it_cannot_write) {
    std::vector<V> arguments(11, V::missing());
    arguments[0] = V::text(u"report");
    arguments[6] = V::i4(2); // shared access mode: accepted
    set_value(u"A1", V::r8(1));
    Outcome saved = call(workbook.get(), dispid::SaveAs, arguments);
    ASSERT_EQ(saved.status, S_OK) << saved.description;
    EXPECT_TRUE(std::filesystem::exists(folder / "report.xls"));
    EXPECT_EQ(read_with_xlrd(folder / "report.xls"), "0 0 2 1.0\n");

    arguments[1] = V::i4(51); // a zip-based format
    EXPECT_EQ(call(workbook.get(), dispid::SaveAs, arguments).status, DISP_E_EXCEPTION);
    arguments[1] = V::missing();
    arguments[2] = V::text(u"secret");
    EXPECT_EQ(call(workbook.get(), dispid::SaveAs, arguments).status, DISP_E_EXCEPTION);
    arguments[2] = V::missing();
    arguments[0] = V::text((folder / "no-such-folder" / "x.xls").u16string());
    Outcome failed = call(workbook.get(), dispid::SaveAs, arguments);
    EXPECT_EQ(failed.status, DISP_E_EXCEPTION);
    EXPECT_NE(failed.description.find("no-such-folder"), std::string::npos) << failed.description;
}

TEST_F(FileTest, close_with_save_changes_writes_before_closing) {
    set_value(u"B1", V::text(u"last words"));
    ASSERT_EQ(call(workbook.get(), dispid::Close, {V::i2(1), V::text(u"closing"), V::missing()}).status,
              S_OK);
    EXPECT_EQ(read_with_xlrd(folder / "closing.xls"), "0 1 1 'last words'\n");
    EXPECT_EQ(int_of(workbooks.get(), dispid::Count), 0);
}

TEST_F(FileTest, open_reads_a_file_written_by_another_program) {
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_FAIL() << "Debian's python3 with xlwt is needed to write the file";
    std::string command = "/usr/bin/python3 -c \"import xlwt\n"
                          "b = xlwt.Workbook(); s = b.add_sheet('Data'); b.add_sheet('Other')\n"
                          "s.write(0, 0, 'name'); s.write(119, 5, 42.5)\n"
                          "b.save('made.xls')\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<V> arguments(13, V::missing());
    arguments[0] = V::text(u"made.xls");
    arguments[12] = V::i2(0);
    Outcome opened = call(workbooks.get(), dispid::Open, arguments);
    ASSERT_EQ(opened.status, S_OK) << opened.description;
    auto active = fetch(application.get(), dispid::ActiveSheet);
    EXPECT_EQ(get(active.get(), dispid::Name).text(), "Data");
    auto last = call(fetch(application.get(), dispid::ActiveCell).get(), dispid::SpecialCells,
                     {V::i4(11), V::missing()});
    EXPECT_EQ(get(last.object(), dispid::Address, {V::empty(), V::empty(), V::i4(1), V::empty(), V::empty()})
                  .text(),
              "F120");
    Outcome missing = call(workbooks.get(), dispid::Open, {V::text(u"absent.xls")});
    EXPECT_EQ(missing.status, DISP_E_EXCEPTION);
    EXPECT_NE(missing.description.find("absent.xls"), std::string::npos) << missing.description;
}

} // namespace
} // namespace sheetserver::automation::testing
