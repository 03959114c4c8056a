// The memory limit of a workbook being read: files whose cells expand far beyond their size stop
// at the limit with an error naming the file and the limit, ordinary files open under a small
// limit, and one long shared string in many cells is held once.
#include "test_support.h"
#include "xls/read/read_workbook.h"

#include "model/memory_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace sheetserver::xls {
namespace {

constexpr std::size_t k_mebibyte = std::size_t(1) << 20;

class MemoryLimit : public ::testing::Test {
  protected:
    testing::TemporaryFolder m_folder;

    // Writes an xlwt workbook of `rows` × `columns` cells that all hold one shared string of
    // `length` characters.
    std::filesystem::path write_shared_string_book(int rows, int columns, int length) {
        const char* program = R"(
import sys, xlwt
rows, columns, length = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
text = ('shared text ' * (length // 12 + 1))[:length]
book = xlwt.Workbook()
sheet = book.add_sheet('Long')
for row in range(rows):
    for column in range(columns):
        sheet.write(row, column, text)
book.save(sys.argv[1])
)";
        const auto path = m_folder.path() / "one string.xls";
        EXPECT_EQ(testing::run_python_text(program, {path.string(), std::to_string(rows),
                                                     std::to_string(columns), std::to_string(length)}),
                  0)
            << "Debian's /usr/bin/python3 with python3-xlwt is needed";
        return path;
    }
};

void expect_stopped_at_limit(const Result<model::Workbook>& book, const std::string& path,
                             const char* limit) {
    ASSERT_FALSE(book) << "the workbook opened although its cells pass the limit";
    const std::string& message = book.error().message;
    EXPECT_EQ(message.rfind(path, 0), 0u) << message;
    EXPECT_NE(message.find(std::string("more memory than the ") + limit), std::string::npos) << message;
    EXPECT_NE(message.find(k_memory_limit_reached), std::string::npos) << message;
}

// 130,000 cells of one 4,000-character string: a file of about 2 MB that would be 1 GB with a copy
// per cell. The text is held once (per band of rows loaded on a thread of its own), so the cells
// take about 2 MiB: the file opens under 64 MiB with every cell showing the text, and under 1 MiB
// each band stops at the limit.
TEST_F(MemoryLimit, one_long_shared_string_in_many_cells_is_held_once_and_counted) {
    const auto path = write_shared_string_book(65000, 2, 4000);
    ASSERT_LT(std::filesystem::file_size(path), 4 * k_mebibyte);
    auto book = read_workbook_file(path.string(), 64 * k_mebibyte);
    ASSERT_TRUE(book) << book.error().message;
    const model::Worksheet& sheet = book->sheet(0);
    EXPECT_EQ(sheet.stored_cell_count(), 130000u);
    EXPECT_LT(sheet.memory_used(), 8 * k_mebibyte);
    const std::u16string first(sheet.cell(1, 1).text);
    EXPECT_EQ(first.size(), 4000u);
    EXPECT_TRUE(sheet.cell(65000, 2).text == first) << "the last cell shows the one text";
    expect_stopped_at_limit(read_workbook_file(path.string(), 1 * k_mebibyte), path.string(), "1 MiB");
}

TEST_F(MemoryLimit, an_ordinary_workbook_opens_under_a_small_limit) {
    const auto path = write_shared_string_book(200, 5, 100); // 1,000 cells of 200 bytes
    auto book = read_workbook_file(path.string(), 1 * k_mebibyte);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheet_count(), 1u);
    EXPECT_EQ(book->sheet(0).stored_cell_count(), 1000u);
}

struct TextCase {
    const char* name;
    const char* head;
    const char* row; // one row of the file; "%d" marks where the row number goes
    const char* tail;
};

class TextFormatLimit : public ::testing::TestWithParam<TextCase> {};

// About 7 MB of cells from a file of 3 MB under a limit of 2 MiB, the limit as the server's
// variable gives it.
TEST_P(TextFormatLimit, a_large_text_file_stops_at_the_limit_set_by_the_variable) {
    const TextCase& c = GetParam();
    std::string text = c.head;
    for (int row = 1; row <= 60000; ++row) {
        std::string line = c.row;
        line.replace(line.find("%d"), 2, std::to_string(row));
        text += line;
    }
    text += c.tail;
    testing::TemporaryFolder folder;
    const auto path = folder.path() / (std::string("large ") + c.name + ".xls");
    testing::write_bytes(path, {text.begin(), text.end()});
    const auto limit = model::workbook_memory_limit_from("2");
    ASSERT_TRUE(limit) << limit.error().message;
    expect_stopped_at_limit(read_workbook_file(path.string(), *limit), path.string(), "2 MiB");
    EXPECT_TRUE(read_workbook_file(path.string(), 64 * k_mebibyte)) << "the same file under 64 MiB opens";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextFormatLimit,
    ::testing::Values(TextCase{"csv", "name,amount,note\n", "item %d,12.5,a note of some length\n", ""},
                      TextCase{"html", "<html><body><table>\n",
                               "<tr><td>item %d</td><td>12.5</td><td>a note of some length</td></tr>\n",
                               "</table></body></html>\n"},
                      TextCase{"xml",
                               "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                               "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                               "<Worksheet ss:Name=\"Data\"><Table>\n",
                               "<Row><Cell><Data ss:Type=\"String\">item %d</Data></Cell>"
                               "<Cell><Data ss:Type=\"String\">a note of some length</Data></Cell></Row>\n",
                               "</Table></Worksheet></Workbook>\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sheetserver::xls
