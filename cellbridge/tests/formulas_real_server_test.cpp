// Formulas through the library against the real server: values and formulas put with PutCell and
// sent with Commit are calculated; the saved file carries the results (read by xlrd), and
// LibreOffice, recalculating the file itself, finds the same values; opened again, the book
// answers the results.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <command_output.h>

#include <cstdio>
#include <fstream>

using namespace cellbridge_test;

namespace {

// Debian's python (xlrd and the UNO bridge are its modules) on a script; its standard output.
std::string run_python(const std::string& folder, const std::string& script, const std::string& argument) {
    std::string path = folder + "/script.py";
    std::ofstream(path) << script;
    return test_support::command_output("/usr/bin/python3 '" + path + "' '" + argument + "' 2>&1").text;
}

// Row 1: the cells of the first sheet's first row as xlrd reads them, "%.10g" for numbers.
const char* k_xlrd_row = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(' '.join(str(c.value) if c.ctype == xlrd.XL_CELL_TEXT else '%.10g' % c.value for c in sheet.row(0)))
)";

// The same row after LibreOffice loaded the file and recalculated every formula itself.
const char* k_libre_office_row = R"(
import os, subprocess, sys, tempfile, time, uno
from com.sun.star.beans import PropertyValue
profile = tempfile.mkdtemp()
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
document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(sys.argv[1]), '_blank', 0, (hidden,))
document.calculateAll()
sheet = document.Sheets.getByIndex(0)
cells = []
for column in range(9):
    cell = sheet.getCellByPosition(column, 0)
    text = cell.getString()
    kind = cell.getType().value
    text_result = kind == 'FORMULA' and cell.FormulaResultType2 == 2  # FormulaResult.STRING
    cells.append(text if kind == 'TEXT' or text_result else '%.10g' % cell.getValue())
print(' '.join(cells))
document.close(True)
try:
    desktop.terminate()
except Exception:
    pass
office.wait()
)";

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
