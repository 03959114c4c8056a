// The library against the real spreadsheet server, a process of its own started through the build's
// class registry: workbooks filled, formatted, saved and read back by xlrd; workbooks written by xlwt
// opened and read; printing into a private CUPS scheduler. Skipped while the server is not built.
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <command_output.h>
#include <cups_fixture.h>
#include <pdf_probe.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace cellbridge_test;

namespace {

// Runs Debian's python (which has xlrd and xlwt) on a script with arguments; its standard output.
std::string python(const std::string& script, const std::vector<std::string>& arguments,
                   int* status = nullptr) {
    test_support::ScratchFolder folder;
    std::string path = (folder / "script.py").string();
    std::ofstream(path) << script;
    std::string command = "/usr/bin/python3 '" + path + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    auto run = test_support::command_output(command);
    if (status)
        *status = run.status;
    return run.text;
}

// The first sheet's cells as "A1=text" lines, numbers as %g.
const char* k_read_cells = R"(
import sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY:
            continue
        value = cell.value if cell.ctype == xlrd.XL_CELL_TEXT else '%g' % cell.value
        print('%s=%s' % (xlrd.formula.cellname(r, c), value))
)";

// Process ids of the spreadsheet servers this process started.
std::vector<pid_t> server_children() {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && line.substr(open + 1, close - open - 1) == "sheetserver")
            children.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return children;
}

std::string text_of(intptr_t cell) {
    BSTR text = reinterpret_cast<BSTR>(cell);
    std::string utf8 = oleauto::utf8_from_bstr(text);
    SysFreeString(text);
    return utf8;
}

class RealServer : public RealServerTest {
  protected:
    std::string file(const char* name) { return (m_folder / name).string(); }
};

TEST_F(RealServer, a_filled_workbook_is_saved_read_by_xlrd_and_opened_again) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "Name");
    PutCell(1, 2, "  Город\t");
    PutCell(2, 1, "line\r\nbreak");
    PutCell(3, 3, "last");
    ASSERT_EQ(Commit(), 1);
    ASSERT_TRUE(SaveAs(file("filled.xls").c_str()));
    ASSERT_TRUE(Close());
    EXPECT_EQ(python(k_read_cells, {file("filled.xls")}), "A1=Name\nB1=Город\nA2=linebreak\nC3=last\n");

    ASSERT_EQ(OpenBook(file("filled.xls").c_str()), 1);
    EXPECT_STREQ(GetMinMax(), "A1:C3");
    EXPECT_EQ(text_of(GetCell(1, 2)), "Город");
    EXPECT_EQ(text_of(GetCell(3, 3)), "last");
    EXPECT_EQ(GetCell(2, 2), 0); // never filled
    EXPECT_THROW(GetCell(4, 1), AutomationError);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(RealServer, a_workbook_written_by_xlwt_opens_on_its_used_area) {
    int status = -1;
    python(R"(
import sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet('Data')
sheet.write(0, 0, 'top left')
sheet.write(1, 1, 2.5)
sheet.write(119, 5, 'far corner')
book.add_sheet('Second').write(0, 0, 'second sheet')
book.save(sys.argv[1])
)",
           {file("xlwt.xls")}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(OpenBook(file("xlwt.xls").c_str()), 1);
    EXPECT_STREQ(GetMinMax(), "A1:F120");
    EXPECT_EQ(text_of(GetCell(1, 1)), "top left");
    EXPECT_EQ(text_of(GetCell(120, 6)), "far corner");
    double value = 2.5;
    std::int32_t lowHalf;
    std::memcpy(&lowHalf, &value, sizeof lowHalf);
    EXPECT_EQ(GetCell(2, 2), lowHalf);
    EXPECT_EQ(SheetSelect(2), 1);
    EXPECT_THROW(SheetSelect(3), AutomationError);
    EXPECT_TRUE(Close());
}

TEST_F(RealServer, formats_reach_the_saved_file) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "head");
    PutCell(2, 1, "body");
    ASSERT_EQ(Commit(), 1);
    EXPECT_TRUE(SetColWidth("B", 30));
    EXPECT_TRUE(SetRowHeight("2", 30));
    EXPECT_TRUE(SetParams("A1:B1", -4108, -4160, 1, 0, 0, 0, 0));
    EXPECT_EQ(SetCellsBorder("A2:B2", 0, 0, 0, 0, 0, 1, 1, 2, 1), 1);
    EXPECT_TRUE(SetColorIndex("A2", 6));
    EXPECT_TRUE(SetPageOrient(2));
    ASSERT_TRUE(SaveAs(file("formats.xls").c_str()));
    ASSERT_TRUE(Close());
    std::string formats = python(R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
a1 = book.xf_list[sheet.cell_xf_index(0, 0)]
a2 = book.xf_list[sheet.cell_xf_index(1, 0)]
print('width B', sheet.colinfo_map[1].width // 256 if 1 in sheet.colinfo_map else None)
print('height 2', sheet.rowinfo_map[1].height / 20 if 1 in sheet.rowinfo_map else None)
print('A1 align', a1.alignment.hor_align, a1.alignment.vert_align, a1.alignment.text_wrapped)
print('A2 bottom', a2.border.bottom_line_style, 'fill', a2.background.pattern_colour_index)
)",
                                 {file("formats.xls")});
    EXPECT_EQ(formats, "width B 30\nheight 2 30.0\nA1 align 2 0 1\nA2 bottom 1 fill 13\n");
}

TEST_F(RealServer, a_missing_file_raises_the_servers_description) {
    try {
        OpenBook(file("missing.xls").c_str());
        FAIL() << "OpenBook returned";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.status(), DISP_E_EXCEPTION);
        EXPECT_NE(error.description(), "");
        EXPECT_STREQ(error.what(), error.description().c_str());
    }
}

TEST_F(RealServer, a_killed_server_turns_the_next_call_into_an_automation_error) {
    ASSERT_EQ(NewBook(), 1);
    std::vector<pid_t> servers = server_children();
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(kill(servers.front(), SIGKILL), 0);
    try {
        SheetSelect(2);
        FAIL() << "SheetSelect returned after its server died";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.status(), RPC_E_DISCONNECTED) << error.what();
    }
    EXPECT_THROW(Save(), AutomationError) << "every later call fails the same way";
}

// The server inherits the client's environment when it starts: the private scheduler comes first.
class RealServerPrinting : public RealServer {
  protected:
    void SetUp() override {
        std::string why;
        m_cups = test_support::PrivateCups::start(&why);
        ASSERT_TRUE(m_cups) << why;
        ASSERT_TRUE(m_cups->add_pdf_printer("Принтер_бухгалтерии", "Принтер в бухгалтерии, 2 этаж"));
        ASSERT_TRUE(m_cups->add_pdf_printer("pdfout"));
        ASSERT_EQ(test_support::PrivateCups::run({"lpadmin", "-d", "pdfout"}), 0);
        RealServer::SetUp();
    }
    void TearDown() override {
        RealServer::TearDown();
        m_cups.reset();
    }
    // What the queue printed once the scheduler is done, and the title of its last job.
    test_support::PdfProbe printed(const std::string& queue, std::string* title) {
        auto jobs = m_cups->wait_for_jobs();
        EXPECT_TRUE(jobs && !jobs->empty()) << "no job finished";
        if (jobs && !jobs->empty()) {
            EXPECT_EQ(jobs->back().state, IPP_JSTATE_COMPLETED);
            *title = jobs->back().title;
        }
        return test_support::probe_pdf(m_cups->output_file(queue));
    }
    std::unique_ptr<test_support::PrivateCups> m_cups;
};

TEST_F(RealServerPrinting, the_current_sheet_prints_on_the_named_printer) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "Напечатано через Cellbridge");
    PutCell(2, 2, "42");
    ASSERT_EQ(Commit(), 1);
    EXPECT_TRUE(Print("Принтер_бухгалтерии"));
    std::string title;
    test_support::PdfProbe pdf = printed("Принтер_бухгалтерии", &title);
    EXPECT_EQ(title, "Book1 - Sheet1");
    ASSERT_EQ(pdf.pages.size(), 1u) << pdf.problem;
    EXPECT_NEAR(pdf.pages[0].width, 595.3, 1);
    EXPECT_NEAR(pdf.pages[0].height, 841.9, 1);
    EXPECT_NE(pdf.pages[0].text.find("Напечатано через Cellbridge"), std::string::npos) << pdf.pages[0].text;
    EXPECT_NE(pdf.pages[0].text.find("42"), std::string::npos) << pdf.pages[0].text;
}

TEST_F(RealServerPrinting, no_printer_named_prints_on_the_default_one) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "default");
    ASSERT_EQ(Commit(), 1);
    EXPECT_TRUE(Print(nullptr));
    std::string title;
    test_support::PdfProbe pdf = printed("pdfout", &title);
    ASSERT_EQ(pdf.pages.size(), 1u) << pdf.problem;
    EXPECT_NE(pdf.pages[0].text.find("default"), std::string::npos) << pdf.pages[0].text;
}

TEST_F(RealServerPrinting, an_unknown_printer_raises_naming_it) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "never printed");
    ASSERT_EQ(Commit(), 1);
    try {
        Print("Нет_такого");
        FAIL() << "Print returned for a printer the spooler does not know";
    } catch (const AutomationError& error) {
        EXPECT_NE(std::string(error.what()).find("\"Нет_такого\" is not known"), std::string::npos)
            << error.what();
    }
    auto jobs = m_cups->wait_for_jobs();
    ASSERT_TRUE(jobs);
    EXPECT_TRUE(jobs->empty());
}

// A spooler that takes the connection and never answers: Print gives up after the server's bound
// (SHEETSERVER_SPOOL_TIMEOUT, which the server inherits) and raises saying so.
class RealServerSilentSpooler : public RealServer {
  protected:
    void SetUp() override {
        std::string why;
        m_silent = test_support::SilentSpooler::start(&why);
        ASSERT_TRUE(m_silent) << why;
        RealServer::SetUp();
    }
    void TearDown() override {
        RealServer::TearDown();
        m_silent.reset();
    }
    test_support::ScopedEnvironment m_bound{"SHEETSERVER_SPOOL_TIMEOUT", "0.3"};
    std::unique_ptr<test_support::SilentSpooler> m_silent;
};

TEST_F(RealServerSilentSpooler, print_raises_once_the_spooler_has_not_answered_in_time) {
    ASSERT_EQ(NewBook(), 1);
    PutCell(1, 1, "never printed");
    ASSERT_EQ(Commit(), 1);
    try {
        Print("pdfout");
        FAIL() << "Print returned although the spooler never answered";
    } catch (const AutomationError& error) {
        EXPECT_NE(std::string(error.what()).find("did not answer within 300 ms"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("\"pdfout\""), std::string::npos) << error.what();
    }
}

} // namespace
