// A workbook written by Debian's python3-xlwt, read with the project's reader and laid out; the
// page count checked against LibreOffice's PDF of the same file.
//
// Every column is 4700/256 units: the reader keeps 129 pixels less padding, 17.71 characters,
// which print 129 pixels, 96.75 pt. xlwt's margins (0.3 in left and right, 0.61 in top, 0.37 in
// bottom) leave 552.08 x 771.33 pt of A4: 5 columns (483.75 pt) and 60 rows (765 pt) a page.
#include "layout/page_layout.h"
#include "test_support.h"
#include "xls/read/read_workbook.h"

#include <command_output.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace sheetserver::layout {
namespace {

namespace files = xls::testing;

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of a shell command (its errors left out), and how it ended.
test_support::CommandOutput run_command(const std::string& command) {
    return test_support::command_output(command + " 2>/dev/null");
}

class XlwtGrid : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_folder = new files::TemporaryFolder;
        s_written =
            files::run_python(std::filesystem::path(SHEETSERVER_LAYOUT_TEST_SCRIPTS) / "make_xlwt_grid.py",
                              {(s_folder->path() / "grid.xls").string()}) == 0;
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_written) << "Debian's /usr/bin/python3 with python3-xlwt could not write grid.xls";
        auto read = xls::read_workbook_file((s_folder->path() / "grid.xls").string());
        ASSERT_TRUE(read) << read.error().message;
        book = std::make_unique<model::Workbook>(std::move(read).value());
        ASSERT_EQ(book->sheet_count(), 2u);
    }
    SheetLayout lay(size_t sheet) {
        auto layout = lay_out(*book, book->sheet(sheet));
        EXPECT_TRUE(layout) << layout.error().message;
        return layout ? *layout : SheetLayout{};
    }

    static files::TemporaryFolder* s_folder;
    static bool s_written;
    std::unique_ptr<model::Workbook> book;
};

files::TemporaryFolder* XlwtGrid::s_folder = nullptr;
bool XlwtGrid::s_written = false;

std::vector<int32_t> positions(const std::vector<PageBreak>& breaks) {
    std::vector<int32_t> out;
    for (const PageBreak& page_break : breaks)
        out.push_back(page_break.before);
    return out;
}

TEST_F(XlwtGrid, columns_rows_and_margins_as_written) {
    const model::Worksheet& sheet = book->sheet(0);
    const SheetLayout layout = lay(0);
    EXPECT_DOUBLE_EQ(column_width_points(sheet, 7, layout.metrics), 96.75);
    EXPECT_DOUBLE_EQ(row_height_points(sheet, 7, layout.metrics), 12.75);
    EXPECT_NEAR(layout.margin_left, 0.3 * 72, 1e-9);
    EXPECT_NEAR(layout.margin_top, 0.61 * 72, 1e-9);
    EXPECT_NEAR(layout.paper_width, 595.28, 0.01);
}

TEST_F(XlwtGrid, pages_of_five_columns_and_sixty_rows_over_then_down) {
    const SheetLayout layout = lay(0);
    EXPECT_EQ(positions(layout.vertical_breaks), (std::vector<int32_t>{6, 11, 16, 21, 26}));
    EXPECT_EQ(positions(layout.horizontal_breaks), (std::vector<int32_t>{61, 121}));
    ASSERT_EQ(layout.pages.size(), 18u);
    EXPECT_EQ(layout.pages[1].columns, (model::Span{6, 10})) << "xlwt asks for pages over, then down";
    EXPECT_EQ(layout.pages[1].rows, (model::Span{1, 60}));
    EXPECT_EQ(layout.pages[6].rows, (model::Span{61, 120}));
}

// Landscape leaves 798.69 pt across; 30 columns are 2902.5 pt: 27.5 %, so 27 %, at which the 130
// rows (1657.5 pt) fit the 1943.4 pt a page holds down.
TEST_F(XlwtGrid, fitted_to_one_page_wide) {
    const SheetLayout layout = lay(1);
    EXPECT_DOUBLE_EQ(layout.scale, 0.27);
    EXPECT_TRUE(layout.vertical_breaks.empty());
    EXPECT_TRUE(layout.horizontal_breaks.empty());
    EXPECT_EQ(layout.pages.size(), 1u);
}

// LibreOffice measures columns its own way (10 characters are 55.6 pt there, 52.5 pt here); these
// widths were chosen so that both put 5 columns on a page, and then the page counts must agree.
TEST_F(XlwtGrid, page_count_agrees_with_libre_office) {
    const size_t ours = lay(0).pages.size() + lay(1).pages.size();
    const std::filesystem::path folder = s_folder->path();
    const std::string profile = "file://" + (folder / "profile").string();
    test_support::CommandOutput converted =
        run_command("timeout 180 soffice " + quote("-env:UserInstallation=" + profile) +
                    " --headless --norestore --convert-to pdf --outdir " + quote((folder / "pdf").string()) +
                    " " + quote((folder / "grid.xls").string()));
    ASSERT_TRUE(converted.ok()) << "soffice (libreoffice-calc-nogui) could not convert grid.xls";
    test_support::CommandOutput info =
        run_command("pdfinfo " + quote((folder / "pdf" / "grid.pdf").string()));
    ASSERT_TRUE(info.ok()) << "pdfinfo (poppler-utils) could not read the PDF";
    const size_t at = info.text.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info.text;
    EXPECT_EQ(std::stoul(info.text.substr(at + 6)), ours);
}

} // namespace
} // namespace sheetserver::layout
