// Formulas through the library against the real server: values and formulas put with PutCell and
// sent with Commit are calculated; the saved file carries the results (read by xlrd), and
// LibreOffice, recalculating the file itself, finds the same values; opened again, the book
// answers the results. Array formulas of a file LibreOffice wrote are recalculated as arrays and
// saved back as arrays; a cycle committed ends neither in a hang nor a crash, and the server
// says on its standard error which cells it found in it.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <command_output.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace cellbridge_test;

namespace {

// Debian's python (xlrd and the UNO bridge are its modules) on a script; its standard output.
std::string run_python(const std::string& folder, const std::string& script, const std::string& argument) {
    std::string path = folder + "/script.py";
    std::ofstream(path) << script;
    return test_support::command_output("/usr/bin/python3 '" + path + "' '" + argument + "' 2>&1").text;
}

// LibreOffice started for one script, with a profile of its own in the script's folder (the
// test's scratch folder), and its desktop; and the document closed and the office stopped.
const std::string k_office_start = R"(
import os, subprocess, sys, time, uno
from com.sun.star.beans import PropertyValue
profile = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'office-profile')
pipe = 'formulas%d' % os.getpid()
office = subprocess.Popen(['soffice', '--headless', '--norestore', '--nologo',
                           '-env:UserInstallation=file://' + profile,
                           '--accept=pipe,name=%s;urp;' % pipe],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
resolver = uno.getComponentContext().ServiceManager.createInstanceWithContext(
    'com.sun.star.bridge.UnoUrlResolver', uno.getComponentContext())
for attempt in range(600):
    try:
        context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
        break
    except Exception:
        time.sleep(0.1)
desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
hidden = PropertyValue(); hidden.Name = 'Hidden'; hidden.Value = True
)";
const std::string k_office_stop = R"(
document.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait()
)";

// Row 1: the cells of the first sheet's first row as xlrd reads them, "%.10g" for numbers.
const char* k_xlrd_row = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(' '.join(str(c.value) if c.ctype == xlrd.XL_CELL_TEXT else '%.10g' % c.value for c in sheet.row(0)))
)";

// The same row after LibreOffice loaded the file and recalculated every formula itself.
const std::string k_libre_office_row =
    k_office_start +
    R"(document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(sys.argv[1]), '_blank', 0, (hidden,))
document.calculateAll()
sheet = document.Sheets.getByIndex(0)
cells = []
for column in range(9):
    cell = sheet.getCellByPosition(column, 0)
    text = cell.getString()
    kind = cell.getType().value
    text_result = kind == 'FORMULA' and cell.FormulaResultType2 == 2  # FormulaResult.STRING
    cells.append(text if kind == 'TEXT' or text_result else '%.10g' % cell.getValue())
print(' '.join(cells)))" +
    k_office_stop;

class FormulasThroughTheLibrary : public RealServerTest {};

TEST_F(FormulasThroughTheLibrary, are_calculated_saved_with_their_results_and_agree_with_libreoffice) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "6");
    PutCell(1, 2, "7");
    PutCell(1, 3, "=A1*B1");
    PutCell(1, 4, "=SUM(A1:C1)");
    PutCell(1, 5, "=IF(D1>50,\"big\",\"small\")");
    PutCell(1, 6, "=ROUND(A1/B1,3)");
    PutCell(1, 7, "=CONCATENATE(E1,\"-\",C1)");
    PutCell(1, 8, "=MAX(A1:B1)^2-MIN(A1:B1)");
    PutCell(1, 9, "=VLOOKUP(6,A1:B1,2,FALSE)");
    ASSERT_EQ(Commit(), 1);
    const std::string path = (m_folder / "formulas.xls").string();
    ASSERT_TRUE(SaveAs(path.c_str()));
    ASSERT_TRUE(Close());

    const std::string expected = "6 7 42 55 big 0.857 big-42 43 7\n";
    EXPECT_EQ(run_python(m_folder.path(), k_xlrd_row, path), expected);
    EXPECT_EQ(run_python(m_folder.path(), k_libre_office_row, path), expected);

    // Opened again, the formula cells answer their results (GetCell gives texts whole; numbers
    // come as 8-byte values, of which it gives only the low half).
    ASSERT_EQ(OpenBook(path.c_str()), 1);
    for (auto [column, wanted] : {std::pair{5, "big"}, std::pair{7, "big-42"}}) {
        BSTR text = reinterpret_cast<BSTR>(GetCell(1, column));
        EXPECT_EQ(oleauto::utf8_from_bstr(text), wanted);
        SysFreeString(text);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// A book LibreOffice writes: A1:A3 1..3, B1:B3 4..6, C1 {=SUM(A1:A3*B1:B3)}, D1:D3 {=A1:A3*10}.
const std::string k_libre_office_array_book = k_office_start +
                                              R"(from com.sun.star.table import CellRangeAddress
document = desktop.loadComponentFromURL('private:factory/scalc', '_blank', 0, (hidden,))
sheet = document.Sheets.getByIndex(0)
for row in range(3):
    sheet.getCellByPosition(0, row).setValue(row + 1)
    sheet.getCellByPosition(1, row).setValue(row + 4)
sheet.getCellRangeByName('C1').setArrayFormula('=SUM(A1:A3*B1:B3)')
sheet.getCellRangeByName('D1:D3').setArrayFormula('=A1:A3*10')
document.calculateAll()
kind = PropertyValue(); kind.Name = 'FilterName'; kind.Value = 'MS Excel 97'
document.storeToURL(uno.systemPathToFileUrl(sys.argv[1]), (kind,)))" +
                                              k_office_stop + R"(print('written')
)";

// The array formulas of the first sheet as LibreOffice reads them back, then the values of C1 and
// D1:D3 after it recalculated every formula itself.
const std::string k_libre_office_arrays =
    k_office_start +
    R"(document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(sys.argv[1]), '_blank', 0, (hidden,))
sheet = document.Sheets.getByIndex(0)
print(sheet.getCellRangeByName('C1').getArrayFormula(), sheet.getCellRangeByName('D1:D3').getArrayFormula())
document.calculateAll()
print(' '.join('%.10g' % sheet.getCellRangeByName(name).getValue() for name in ('C1', 'D1', 'D2', 'D3'))))" +
    k_office_stop;

// C1 and D1:D3 as xlrd reads them.
const char* k_xlrd_arrays = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(' '.join('%.10g' % sheet.cell_value(row, column) for row, column in ((0, 2), (0, 3), (1, 3), (2, 3))))
)";

TEST_F(FormulasThroughTheLibrary, array_formulas_of_a_file_are_recalculated_and_saved_back_as_arrays) {
    const std::string written = (m_folder.path() / "written.xls").string();
    ASSERT_EQ(run_python(m_folder.path(), k_libre_office_array_book, written), "written\n");
    ASSERT_EQ(run_python(m_folder.path(), k_xlrd_arrays, written), "32 10 20 30\n");

    ASSERT_EQ(OpenBook(written.c_str()), 1);
    SetMinMax("A1"); // the buffer holds what OpenBook read; only A1 goes back
    PutCell(1, 1, "5");
    ASSERT_EQ(Commit(), 1);
    const std::string saved = (m_folder.path() / "saved.xls").string();
    ASSERT_TRUE(SaveAs(saved.c_str()));
    ASSERT_TRUE(Close());

    EXPECT_EQ(run_python(m_folder.path(), k_xlrd_arrays, saved), "48 50 20 30\n");
    EXPECT_EQ(run_python(m_folder.path(), k_libre_office_arrays, saved),
              "{=SUM(A1:A3*B1:B3)} {=A1:A3*10}\n48 50 20 30\n");
    EXPECT_TRUE(m_boxes.empty());
}

// The server's standard error goes to a file of the test's folder while it is started.
class CyclesThroughTheLibrary : public FormulasThroughTheLibrary {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        setenv("OLEAUTO_REGISTRY", SHEETSERVER_REGISTRY, 1);
        m_errors = (m_folder.path() / "server-errors.txt").string();
        const int saved = dup(2);
        const int file = open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        dup2(file, 2);
        close(file);
        start();
        dup2(saved, 2);
        close(saved);
    }
    std::string server_errors() {
        std::ifstream in(m_errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_errors;
};

TEST_F(CyclesThroughTheLibrary, a_committed_cycle_gives_zero_and_one_line_naming_its_cells) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "=B1+1");
    PutCell(1, 2, "=A1*2");
    PutCell(1, 3, "=A1+100");
    ASSERT_EQ(Commit(), 1);
    const std::string path = (m_folder.path() / "cycle.xls").string();
    ASSERT_TRUE(SaveAs(path.c_str()));                                     // the server still answers
    EXPECT_EQ(run_python(m_folder.path(), k_xlrd_row, path), "0 0 100\n"); // C1 reads the cycle's 0
    // The cycle broken, the next Commit reports nothing more.
    PutCell(1, 2, "7");
    ASSERT_EQ(Commit(), 1);
    ASSERT_TRUE(Save());
    ASSERT_TRUE(Close());
    EXPECT_EQ(run_python(m_folder.path(), k_xlrd_row, path), "8 7 108\n");
    CloseExcel();
    const std::string errors = server_errors();
    EXPECT_EQ(errors.find("circular reference"), errors.rfind("circular reference")) << errors;
    for (const char* cell : {"Sheet1!A1", "Sheet1!B1"})
        EXPECT_NE(errors.find(cell), std::string::npos) << errors;
    EXPECT_NE(errors.find("circular reference in Book1"), std::string::npos) << errors;
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(FormulasThroughTheLibrary, a_change_of_an_input_recalculates_what_reads_it) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "2");
    PutCell(1, 2, "=A1*10");
    PutCell(1, 3, "=B1+1");
    ASSERT_EQ(Commit(), 1);
    PutCell(1, 1, "5");
    ASSERT_EQ(Commit(), 1);
    const std::string path = (m_folder / "changed.xls").string();
    ASSERT_TRUE(SaveAs(path.c_str()));
    ASSERT_TRUE(Close());
    EXPECT_EQ(run_python(m_folder.path(), k_xlrd_row, path), "5 50 51\n");
}

} // namespace
