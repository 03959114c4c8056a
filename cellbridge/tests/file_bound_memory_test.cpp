// Memory bounded by the file, not by what its cells expand to, opened through the library against
// the real server and read back, both processes' peaks (VmHWM) measured: a crafted workbook of one
// long shared string in a great many cells within 3 × the file's size + 30 MiB (the text is held
// once in the server's sheet, in its answer, on the wire and in the client's cell buffer), and a
// 100 MiB text file under a .xls name within 2 × + 30 MiB (only what fits the sheet is decoded).
#include "test_support.h"

#include <oleauto/oleauto.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cellbridge_test;

namespace {

constexpr double k_mebibyte = 1024.0 * 1024.0;

// The peak resident memory of a process, in bytes; 0 when it cannot be read.
double peak_of(const std::string& process) {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

// The spreadsheet servers this process has started and not yet collected.
std::set<std::string> server_processes() {
    std::set<std::string> servers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(sheetserver)") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            servers.insert(entry.path().filename().string());
    }
    return servers;
}

// 22,000 rows × 10 columns of one 32,767-character string (UTF-16 in the file): about 3 MiB that
// would be 14 GB with a copy per cell. Written by xlwt, as real files of repeated texts are.
const char* k_write_book = R"(
import sys, xlwt
text = 'ж' * 32767
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Long')
for row in range(22000):
    for column in range(10):
        sheet.write(row, column, text)
book.save(sys.argv[1])
)";

class FileBoundMemory : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        use_real_server();
    }
    void TearDown() override {
        CloseExcel();
        LibraryTest::TearDown();
    }
    // Starts the server and opens the file.
    void open_book(const std::string& path) {
        const std::set<std::string> before = server_processes();
        start();
        for (const std::string& server : server_processes())
            if (!before.count(server))
                m_server = server;
        ASSERT_FALSE(m_server.empty());
        ASSERT_EQ(OpenBook(path.c_str()), 1);
        m_file_size = double(std::filesystem::file_size(path));
    }
    // Both peaks within factor × the file's size + 30 MiB.
    void expect_peaks_within(double factor) {
        const double limit = factor * m_file_size + 30 * k_mebibyte;
        const double server_peak = peak_of(m_server);
        const double client_peak = peak_of("self");
        ASSERT_GT(server_peak, 0);
        std::printf("file %.1f MiB, limit %.1f MiB: server peak %.1f MiB, client peak %.1f MiB\n",
                    m_file_size / k_mebibyte, limit / k_mebibyte, server_peak / k_mebibyte,
                    client_peak / k_mebibyte);
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LE(server_peak, limit);
        EXPECT_LE(client_peak, limit);
#else
        // The sanitizer's shadow memory and its quarantine of freed blocks (hundreds of MiB) are
        // in both peaks: there the test checks what is read back and the leaks, and the plain
        // build checks the bounds.
#endif
        EXPECT_TRUE(m_boxes.empty());
    }
    std::string m_server;
    double m_file_size = 0;
};

TEST_F(FileBoundMemory, one_long_string_in_many_cells_opens_within_three_times_the_file) {
    const std::string script = (m_folder / "write.py").string();
    const std::string path = (m_folder / "one string.xls").string();
    std::ofstream(script) << k_write_book;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + path + "'").c_str()), 0)
        << "Debian's /usr/bin/python3 with python3-xlwt is needed";
    ASSERT_GT(std::filesystem::file_size(path), std::uintmax_t(2.5 * k_mebibyte));
    open_book(path);
    EXPECT_STREQ(GetMinMax(), "A1:J22000");
    const std::u16string expected(32767, u'ж');
    for (int row = 1; row <= 22000; row += 997)
        for (int column : {1, 7, 10}) {
            BSTR text = reinterpret_cast<BSTR>(GetCell(row, column));
            ASSERT_TRUE(oleauto::bstr_view(text) == expected) << "row " << row << " column " << column;
            SysFreeString(text);
        }
    expect_peaks_within(3);
}

// 100 MiB of rows of ten fields (numbers and texts) under a .xls name: the sheet takes the first
// 65,536 rows, as the server does.
TEST_F(FileBoundMemory, a_large_text_file_opens_within_twice_its_size) {
    const std::string path = (m_folder / "rows.xls").string();
    {
        std::ofstream out(path, std::ios::binary);
        std::string line;
        for (std::size_t row = 0, written = 0; written < (std::size_t(100) << 20); ++row) {
            line = std::to_string(row) + ",text " + std::to_string(row);
            for (int column = 2; column < 10; ++column)
                line += "," + std::to_string(row * 10 + column);
            line += "\n";
            out << line;
            written += line.size();
        }
    }
    open_book(path);
    EXPECT_STREQ(GetMinMax(), "A1:J65536");
    BSTR text = reinterpret_cast<BSTR>(GetCell(65536, 2));
    EXPECT_EQ(oleauto::utf8_from_bstr(text), "text 65535");
    SysFreeString(text);
    expect_peaks_within(2);
}

} // namespace
