// The companion library against the real spreadsheet server, started through the build's class
// registry: a workbook written by xlwt read by type, a workbook made here read back by xlrd, and
// the status and text of each kind of refusal.
#include "companion_fixture.h"

#include <command_output.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

using namespace cellbridge_c_test;

namespace {

// Runs Debian's python (which has xlrd and xlwt) on a script with one argument; its standard output.
std::string python(const std::string& folder, const std::string& script, const std::string& argument) {
    std::string path = folder + "/script.py";
    std::ofstream(path) << script;
    std::string command = "/usr/bin/python3 '" + path + "' '" + argument + "'";
    auto run = test_support::command_output(command);
    return run.status == -1 ? "popen failed" : run.text;
}

const char* k_write_typed_book = R"(
import sys, datetime, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet('Typed')
sheet.write(0, 0, 2.5)
sheet.write(0, 1, -7)
sheet.write(1, 0, 'Город')
sheet.write(1, 1, '')
sheet.write(2, 0, True)
sheet.write(2, 1, False)
sheet.row(3).set_cell_error(0, '#DIV/0!')
sheet.row(3).set_cell_error(1, 0x2A)  # #N/A
sheet.write(4, 0, datetime.date(2026, 12, 25), xlwt.easyxf(num_format_str='YYYY-MM-DD'))
sheet.write(4, 1, datetime.datetime(1900, 3, 1, 18, 0), xlwt.easyxf(num_format_str='YYYY-MM-DD hh:mm'))
sheet.write(5, 2, 'corner')
book.save(sys.argv[1])
)";

struct Expected {
    int32_t row;
    int32_t column;
    cellbridge_cell_kind kind;
    double number;
    const char* text;
};

const Expected k_typed_cells[] = {
    {1, 1, CELLBRIDGE_CELL_NUMBER, 2.5, nullptr},
    {1, 2, CELLBRIDGE_CELL_NUMBER, -7, nullptr},
    {2, 1, CELLBRIDGE_CELL_TEXT, 0, "Город"},
    {3, 1, CELLBRIDGE_CELL_BOOLEAN, 1, nullptr},
    {3, 2, CELLBRIDGE_CELL_BOOLEAN, 0, nullptr},
    {4, 1, CELLBRIDGE_CELL_ERROR, 2007, nullptr},
    {4, 2, CELLBRIDGE_CELL_ERROR, 2042, nullptr},
    {5, 1, CELLBRIDGE_CELL_DATE, 46381, nullptr}, // 25 December 2026
    {5, 2, CELLBRIDGE_CELL_DATE, 61.75, nullptr}, // 1 March 1900, 18:00
    {6, 1, CELLBRIDGE_CELL_EMPTY, 0, nullptr},
    {6, 3, CELLBRIDGE_CELL_TEXT, 0, "corner"},
};

class CompanionServer : public CompanionTest {
  protected:
    void SetUp() override {
        CompanionTest::SetUp();
        setenv("OLEAUTO_REGISTRY", SHEETSERVER_REGISTRY, 1);
        ASSERT_EQ(cellbridge_run_excel(), CELLBRIDGE_OK) << cellbridge_last_error_text();
    }
    void TearDown() override {
        cellbridge_close_excel();
        EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
        CompanionTest::TearDown();
    }
    void expect_refused(cellbridge_status status, const char* name, const std::string& says) {
        EXPECT_EQ(status, CELLBRIDGE_REFUSED) << name;
        EXPECT_EQ(cellbridge_last_error(), CELLBRIDGE_REFUSED) << name;
        EXPECT_LT(cellbridge_last_error_code(), 0) << name << ": a failing HRESULT";
        std::string text = cellbridge_last_error_text();
        EXPECT_EQ(text.rfind(std::string(name) + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(says), std::string::npos)
            << "got \"" << text << "\", expected it to say \"" << says << "\"";
    }
};

} // namespace

TEST_F(CompanionServer, a_workbook_written_by_xlwt_reads_by_type) {
    std::string path = file("typed.xls");
    ASSERT_EQ(python(m_folder.string(), k_write_typed_book, path), "");
    ASSERT_EQ(cellbridge_open_book(path.c_str()), CELLBRIDGE_OK) << cellbridge_last_error_text();
    const char* range = nullptr;
    ASSERT_EQ(cellbridge_get_min_max(&range), CELLBRIDGE_OK);
    EXPECT_STREQ(range, "A1:C6");
    for (const Expected& expected : k_typed_cells) {
        SCOPED_TRACE("cell (" + std::to_string(expected.row) + ", " + std::to_string(expected.column) + ")");
        cellbridge_cell cell{};
        ASSERT_EQ(cellbridge_read_cell(expected.row, expected.column, &cell), CELLBRIDGE_OK)
            << cellbridge_last_error_text();
        EXPECT_EQ(cell.kind, expected.kind);
        EXPECT_DOUBLE_EQ(cell.number, expected.number);
        if (expected.text) {
            ASSERT_NE(cell.text, nullptr);
            EXPECT_STREQ(cell.text, expected.text);
        } else {
            EXPECT_EQ(cell.text, nullptr);
        }
        cellbridge_free_text(cell.text);
    }
    EXPECT_EQ(cellbridge_last_error(), CELLBRIDGE_OK); // a success clears the failure before it
}

TEST_F(CompanionServer, a_cell_outside_the_buffer_is_a_bad_argument_that_names_it) {
    std::string path = file("typed.xls");
    ASSERT_EQ(python(m_folder.string(), k_write_typed_book, path), "");
    ASSERT_EQ(cellbridge_open_book(path.c_str()), CELLBRIDGE_OK);
    cellbridge_cell cell{CELLBRIDGE_CELL_TEXT, 3, nullptr};
    // Both sides of each bound of the 6 x 3 buffer.
    EXPECT_EQ(cellbridge_read_cell(6, 3, &cell), CELLBRIDGE_OK);
    cellbridge_free_text(cell.text);
    for (auto [row, column] :
         {std::pair{7, 3}, {6, 4}, {0, 1}, {1, 0}, {-1, 1}, {INT32_MAX, 1}, {1, INT32_MIN}}) {
        cellbridge_cell untouched{CELLBRIDGE_CELL_NUMBER, 42, nullptr};
        EXPECT_EQ(cellbridge_read_cell(row, column, &untouched), CELLBRIDGE_BAD_ARGUMENT)
            << row << ", " << column;
        EXPECT_EQ(untouched.number, 42);
    }
    EXPECT_EQ(cellbridge_read_cell(7, 3, &cell), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_STREQ(cellbridge_last_error_text(),
                 "cellbridge_read_cell: cell (7, 3) lies outside the cell buffer of 6 rows and 3 columns");
}

TEST_F(CompanionServer, every_operation_succeeds_on_a_new_book_and_xlrd_reads_what_was_saved) {
    ASSERT_EQ(cellbridge_new_book(), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_show(false), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_min_max("A1:C3"), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_min_max_int(3, 3), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_put_cell(1, 1, "Name"), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_put_cell(2, 3, "  Город\t"), CELLBRIDGE_OK);
    cellbridge_cell cell{};
    ASSERT_EQ(cellbridge_read_cell(2, 3, &cell), CELLBRIDGE_OK);
    EXPECT_EQ(cell.kind, CELLBRIDGE_CELL_TEXT);
    EXPECT_STREQ(cell.text, "Город");
    cellbridge_free_text(cell.text);
    ASSERT_EQ(cellbridge_read_cell(3, 3, &cell), CELLBRIDGE_OK);
    EXPECT_EQ(cell.kind, CELLBRIDGE_CELL_EMPTY);
    intptr_t raw = 1;
    EXPECT_EQ(cellbridge_get_cell(3, 3, &raw), CELLBRIDGE_OK);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(cellbridge_commit(), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_cells_border("A1:C3", true, true, true, true, true, true, 1, 2, 1),
              CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_color("A1", 0x0000FF), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_color_index("B1", 6), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_col_width("B", 20), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_row_height("2", 30), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_params("A1:B1", -4108, -4160, true, 0, 0, false, true), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_page_orient(2), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_set_view(2), CELLBRIDGE_OK);
    bool dragged = true;
    EXPECT_EQ(cellbridge_drag_vpage_break(-4161, 1, &dragged), CELLBRIDGE_OK);
    EXPECT_FALSE(dragged); // three columns make one page wide
    EXPECT_EQ(cellbridge_sheet_select(1), CELLBRIDGE_OK);
    std::string path = file("made.xls");
    ASSERT_EQ(cellbridge_save_as(path.c_str()), CELLBRIDGE_OK) << cellbridge_last_error_text();
    EXPECT_EQ(cellbridge_save(), CELLBRIDGE_OK) << cellbridge_last_error_text();
    EXPECT_EQ(cellbridge_close(), CELLBRIDGE_OK);
    EXPECT_EQ(python(m_folder.string(), R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
print(sheet.cell_value(0, 0), sheet.cell_value(1, 2), sheet.colinfo_map[1].width // 256, sheet.rowinfo_map[1].height // 20)
)",
                     path),
              "Name Город 20 30\n");
    EXPECT_EQ(cellbridge_close_excel(), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_last_error(), CELLBRIDGE_OK);
}

TEST_F(CompanionServer, each_refusal_is_a_status_with_the_servers_reason) {
    std::string missing = file("no such folder/book.xls");
    expect_refused(cellbridge_open_book(missing.c_str()), "cellbridge_open_book", "book.xls");
    ASSERT_EQ(cellbridge_new_book(), CELLBRIDGE_OK);
    EXPECT_EQ(cellbridge_last_error_text(), std::string());
    ASSERT_EQ(cellbridge_put_cell(1, 1, "something to print"), CELLBRIDGE_OK);
    ASSERT_EQ(cellbridge_commit(), CELLBRIDGE_OK);
    expect_refused(cellbridge_print("no-such-printer-of-cellbridge"), "cellbridge_print",
                   "no-such-printer-of-cellbridge");
    expect_refused(cellbridge_sheet_select(99), "cellbridge_sheet_select", "");
    expect_refused(cellbridge_save_as(missing.c_str()), "cellbridge_save_as", "book.xls");
    expect_refused(cellbridge_set_col_width("B", 300), "cellbridge_set_col_width", "");
    expect_refused(cellbridge_set_row_height("2", 1000), "cellbridge_set_row_height", "");
    expect_refused(cellbridge_set_view(9), "cellbridge_set_view", "");
    expect_refused(cellbridge_set_page_orient(7), "cellbridge_set_page_orient", "");
    EXPECT_EQ(cellbridge_put_cell(0, 1, "x"), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_EQ(cellbridge_put_cell(1, 231, "x"), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_EQ(cellbridge_put_cell(65535, 1, "x"), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_EQ(cellbridge_put_cell(1, 230, "x"), CELLBRIDGE_OK); // the cap itself is taken
    intptr_t raw = 0;
    expect_refused(cellbridge_get_cell(5001, 1, &raw), "cellbridge_get_cell", "outside the cell buffer");
    expect_refused(cellbridge_set_color_index("A1", 99), "cellbridge_set_color_index", "");
    expect_refused(cellbridge_set_cells_border("A1:B2", true, true, true, true, true, true, 12345, 2, 1),
                   "cellbridge_set_cells_border", "");
    expect_refused(cellbridge_set_params("A1", 999, -4107, false, 0, 0, false, false),
                   "cellbridge_set_params", "");
    expect_refused(cellbridge_set_min_max_int(70000, 1), "cellbridge_set_min_max_int", "");
    expect_refused(cellbridge_set_min_max("A1:"), "cellbridge_set_min_max", "");
    ASSERT_EQ(cellbridge_close(), CELLBRIDGE_OK);
    expect_refused(cellbridge_save(), "cellbridge_save", ""); // the workbook is closed
}

TEST_F(CompanionServer, a_block_read_gives_what_each_cell_read_gives) {
    std::string path = file("typed.xls");
    ASSERT_EQ(python(m_folder.string(), k_write_typed_book, path), "");
    ASSERT_EQ(cellbridge_open_book(path.c_str()), CELLBRIDGE_OK);
    constexpr int32_t k_rows = 6, k_columns = 3;
    uint8_t kinds[k_rows * k_columns];
    double numbers[k_rows * k_columns];
    char* texts = nullptr;
    size_t textBytes = 0;
    ASSERT_EQ(cellbridge_read_cells(1, 1, k_rows, k_columns, kinds, numbers, &texts, &textBytes),
              CELLBRIDGE_OK)
        << cellbridge_last_error_text();
    ASSERT_NE(texts, nullptr);
    const char* nextText = texts;
    for (int32_t row = 1; row <= k_rows; ++row) {
        for (int32_t column = 1; column <= k_columns; ++column) {
            SCOPED_TRACE("cell (" + std::to_string(row) + ", " + std::to_string(column) + ")");
            cellbridge_cell cell{};
            ASSERT_EQ(cellbridge_read_cell(row, column, &cell), CELLBRIDGE_OK);
            std::size_t index = static_cast<std::size_t>((row - 1) * k_columns + (column - 1));
            EXPECT_EQ(kinds[index], cell.kind);
            EXPECT_DOUBLE_EQ(numbers[index], cell.number);
            if (cell.text) {
                EXPECT_STREQ(nextText, cell.text);
                nextText += std::strlen(nextText) + 1;
            }
            cellbridge_free_text(cell.text);
        }
    }
    EXPECT_EQ(nextText, texts + textBytes); // every text once, each with its zero
    cellbridge_free_text(texts);

    // The block's bounds, both sides: the whole buffer passes, one row or column more fails.
    EXPECT_EQ(cellbridge_read_cells(2, 2, 5, 2, kinds, numbers, &texts, &textBytes), CELLBRIDGE_OK);
    cellbridge_free_text(texts);
    EXPECT_EQ(cellbridge_read_cells(2, 2, 6, 2, kinds, numbers, &texts, &textBytes), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_EQ(cellbridge_read_cells(1, 2, 6, 3, kinds, numbers, &texts, &textBytes), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_EQ(cellbridge_read_cells(1, 1, INT32_MAX, 1, kinds, numbers, &texts, &textBytes),
              CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_EQ(cellbridge_read_cells(0, 1, 1, 1, kinds, numbers, &texts, &textBytes), CELLBRIDGE_BAD_ARGUMENT);
    EXPECT_NE(std::string(cellbridge_last_error_text()).find("does not lie inside the cell buffer of 6 rows"),
              std::string::npos)
        << cellbridge_last_error_text();
}
