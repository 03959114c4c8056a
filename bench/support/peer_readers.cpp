#include "peer_readers.h"

#include <freexl.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

long peak_resident_kib(const std::string& process) {
    std::FILE* status = std::fopen(("/proc/" + process + "/status").c_str(), "r");
    char line[256];
    long kib = -1;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

int run_command(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool write_xlwt_workbook(const std::string& folder, int rows) {
    std::printf("writing %d x 10 cells with xlwt ...\n", rows);
    if (run_command("/usr/bin/python3 " + std::string(BENCH_FIXTURE_SCRIPTS) + "/make_xlwt_fixtures.py " +
                    folder + " " + std::to_string(rows)) != 0) {
        std::fprintf(stderr, "xlwt could not write the workbook (is python3-xlwt installed?)\n");
        return false;
    }
    return true;
}

ReadTotals read_with_freexl(const std::string& path) {
    ReadTotals totals;
    const void* handle = nullptr;
    if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
        std::fprintf(stderr, "libfreexl cannot open %s\n", path.c_str());
        std::exit(1);
    }
    unsigned int sheets = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    for (unsigned short s = 0; s < sheets; ++s) {
        freexl_select_active_worksheet(handle, s);
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle, &rows, &columns);
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK)
                    continue;
                ++totals.cells;
                switch (value.type) {
                case FREEXL_CELL_INT:
                    totals.sum += value.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    totals.sum += value.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    ++totals.texts;
                    totals.characters += std::strlen(value.value.text_value); // UTF-8 of ASCII texts
                    break;
                default:
                    break;
                }
            }
    }
    freexl_close(handle);
    return totals;
}

std::optional<XlrdTimes> time_xlrd(const std::string& path, const std::string& folder, int runs) {
    const std::string script_path = folder + "/xlrd_read.py";
    const std::string timing_path = folder + "/xlrd_time";
    std::FILE* script = std::fopen(script_path.c_str(), "w");
    if (!script) {
        std::fprintf(stderr, "cannot write %s\n", script_path.c_str());
        return std::nullopt;
    }
    std::fputs("import sys, time, xlrd\n"
               "start = time.perf_counter()\n"
               "book = xlrd.open_workbook(sys.argv[1])\n"
               "total = 0.0\n"
               "for sheet in book.sheets():\n"
               "    for r in range(sheet.nrows):\n"
               "        for c in range(sheet.ncols):\n"
               "            v = sheet.cell_value(r, c)\n"
               "            total += v if isinstance(v, float) else len(v)\n"
               "open(sys.argv[2], 'w').write('%f' % (time.perf_counter() - start))\n",
               script);
    std::fclose(script);
    XlrdTimes best{1e9, 1e9};
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (run_command("/usr/bin/python3 " + script_path + " " + path + " " + timing_path) != 0) {
            std::fprintf(stderr, "xlrd failed (is python3-xlrd installed?)\n");
            return std::nullopt;
        }
        best.process = std::min(best.process, seconds_since(start));
        std::FILE* timing = std::fopen(timing_path.c_str(), "r");
        double inside = 0;
        if (timing && std::fscanf(timing, "%lf", &inside) == 1)
            best.inside = std::min(best.inside, inside);
        if (timing)
            std::fclose(timing);
    }
    return best;
}

} // namespace bench
