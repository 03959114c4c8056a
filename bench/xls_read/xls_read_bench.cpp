// Opens a 65,000 x 10 workbook written by xlwt and reads every cell: our reader, Debian's
// libfreexl and /usr/bin/python3 with xlrd, in the same run; and the peak memory of a process
// that holds the workbook open. Prints a table.
//
//   xls_read_bench [--rows N] [--runs N] [--keep FILE]
//
// The reader is measured directly (the server around it is not involved).
#include "xls/read/read_workbook.h"

#include <freexl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Totals {
    double sum = 0;
    std::size_t texts = 0;
    std::size_t cells = 0;
};

// Our reader: open, then visit every stored cell.
Totals read_with_ours(const std::string& path) {
    Totals totals;
    auto book = sheetserver::xls::read_workbook_file(path);
    if (!book) {
        std::fprintf(stderr, "%s\n", book.error().message.c_str());
        std::exit(1);
    }
    for (std::size_t i = 0; i < book->sheet_count(); ++i)
        book->sheet(i).for_each_cell([&](const sheetserver::model::CellView& cell) {
            ++totals.cells;
            if (cell.kind == sheetserver::model::CellKind::Number)
                totals.sum += cell.number;
            else if (cell.kind == sheetserver::model::CellKind::Text)
                totals.texts += cell.text.size();
        });
    return totals;
}

Totals read_with_freexl(const std::string& path) {
    Totals totals;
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
                switch (value.type) {
                case FREEXL_CELL_INT:
                    totals.sum += value.value.int_value;
                    ++totals.cells;
                    break;
                case FREEXL_CELL_DOUBLE:
                    totals.sum += value.value.double_value;
                    ++totals.cells;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    totals.texts += std::strlen(value.value.text_value);
                    ++totals.cells;
                    break;
                default:
                    break;
                }
            }
    }
    freexl_close(handle);
    return totals;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's peak resident memory in KiB (VmHWM starts afresh at exec, unlike getrusage).
long own_peak_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

// Peak resident memory, in KiB, of a fresh process (this program started again) that opens the
// workbook and keeps it; with `open_it` false, of one that only starts.
long peak_memory_kib(const std::string& path, bool open_it) {
    const std::string command =
        "/proc/" + std::to_string(getpid()) + "/exe " + (open_it ? "--hold " : "--idle ") + path;
    std::FILE* child = popen(command.c_str(), "r");
    long kib = -1;
    if (child && std::fscanf(child, "%ld", &kib) != 1)
        kib = -1;
    if (child)
        pclose(child);
    return kib;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--hold")) {
        auto book = sheetserver::xls::read_workbook_file(argv[2]);
        std::printf("%ld\n", own_peak_kib());
        return book ? 0 : 1;
    }
    if (argc == 3 && !std::strcmp(argv[1], "--idle")) {
        std::printf("%ld\n", own_peak_kib());
        return 0;
    }
    int rows = 65000;
    int runs = 5;
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = argv[i + 1];
    }
    std::string folder_template = (fs::temp_directory_path() / "xls-read-bench-XXXXXX").string();
    if (!mkdtemp(folder_template.data()))
        return 1;
    const std::string folder = folder_template;
    const std::string scripts = XLS_READ_BENCH_SCRIPTS;
    const std::string file = std::string(folder) + "/big.xls";
    std::printf("writing %d x 10 cells with xlwt ...\n", rows);
    if (run("/usr/bin/python3 " + scripts + "/make_xlwt_fixtures.py " + folder + " " +
            std::to_string(rows)) != 0) {
        std::fprintf(stderr, "xlwt could not write the workbook (is python3-xlwt installed?)\n");
        return 1;
    }
    const auto size = fs::file_size(file);

    auto best_of = [&](auto read) {
        double best = 1e9;
        Totals totals;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            totals = read(file);
            best = std::min(best, seconds_since(start));
        }
        return std::make_pair(best, totals);
    };
    const auto [ours, our_totals] = best_of(read_with_ours);
    const auto [freexl, freexl_totals] = best_of(read_with_freexl);

    // xlrd: the whole process (interpreter start included) and the reading alone, as it reports.
    const std::string xlrd_script = std::string(folder) + "/xlrd_read.py";
    {
        std::FILE* script = std::fopen(xlrd_script.c_str(), "w");
        std::fputs("import sys, time, xlrd\n"
                   "start = time.perf_counter()\n"
                   "book = xlrd.open_workbook(sys.argv[1])\n"
                   "total = 0.0\n"
                   "for sheet in book.sheets():\n"
                   "    for r in range(sheet.nrows):\n"
                   "        for v in sheet.row_values(r):\n"
                   "            total += v if isinstance(v, float) else len(v)\n"
                   "open(sys.argv[2], 'w').write('%f' % (time.perf_counter() - start))\n",
                   script);
        std::fclose(script);
    }
    double xlrd_process = 1e9, xlrd_inside = 1e9;
    const int xlrd_runs = std::min(runs, 3);
    for (int i = 0; i < xlrd_runs; ++i) {
        const auto start = Clock::now();
        if (run("/usr/bin/python3 " + xlrd_script + " " + file + " " + folder + "/xlrd_time") != 0) {
            std::fprintf(stderr, "xlrd failed (is python3-xlrd installed?)\n");
            return 1;
        }
        xlrd_process = std::min(xlrd_process, seconds_since(start));
        std::FILE* timing = std::fopen((std::string(folder) + "/xlrd_time").c_str(), "r");
        double inside = 0;
        if (timing && std::fscanf(timing, "%lf", &inside) == 1)
            xlrd_inside = std::min(xlrd_inside, inside);
        if (timing)
            std::fclose(timing);
    }

    const long baseline = peak_memory_kib(file, false);
    const long open_peak = peak_memory_kib(file, true);
    const double limit_kib = 3.0 * double(size) / 1024 + 30 * 1024;

    std::printf("\nfile: %d rows x 10 columns, %.1f MiB; best of %d runs (xlrd: %d)\n", rows,
                size / 1048576.0, runs, xlrd_runs);
    std::printf("| reader                         | seconds | cells    | vs ours |\n");
    std::printf("| ours (open + every cell)       | %7.3f | %8zu |   1.0x  |\n", ours, our_totals.cells);
    std::printf("| libfreexl (open + every cell)  | %7.3f | %8zu | %5.1fx  |\n", freexl, freexl_totals.cells,
                freexl / ours);
    std::printf("| xlrd, reading alone            | %7.3f |          | %5.1fx  |\n", xlrd_inside,
                xlrd_inside / ours);
    std::printf("| xlrd, whole python process     | %7.3f |          | %5.1fx  |\n", xlrd_process,
                xlrd_process / ours);
    std::printf("\npeak memory of a process holding the workbook open: %.1f MiB (%.1f MiB before opening); "
                "limit 3 x file + 30 MiB = %.1f MiB: %s\n",
                open_peak / 1024.0, baseline / 1024.0, limit_kib / 1024,
                open_peak <= limit_kib ? "within" : "OVER");
    if (our_totals.sum != freexl_totals.sum || our_totals.texts != freexl_totals.texts)
        std::printf("note: the readers disagree on the sums (ours %.1f / %zu, libfreexl %.1f / %zu)\n",
                    our_totals.sum, our_totals.texts, freexl_totals.sum, freexl_totals.texts);
    if (!keep.empty())
        fs::copy_file(file, keep, fs::copy_options::overwrite_existing);
    fs::remove_all(folder);
    return 0;
}
