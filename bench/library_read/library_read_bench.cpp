// Opens a 65,000 x 10 workbook written by xlwt and reads every cell through the library, as its
// clients do (RunExcel once, then OpenBook(path) and GetCell of every cell of the buffer, each text
// freed with SysFreeString), against Debian's libfreexl reading every value and /usr/bin/python3
// with xlrd, in the same run, best of N. Also the peak memory (VmHWM) of a fresh server process
// that holds the workbook open. Prints a table.
//
//   library_read_bench [--rows N] [--runs N] [--keep FILE] [--library-only]
//
// --library-only times the library alone (for a profiler).
#include "cellbridge.h"

#include <oleauto/bstr.h>

#include "peer_readers.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;
using Totals = bench::ReadTotals;

struct LibraryTimes {
    double serverCpu = 0; // CPU seconds of the server during the run
    double clientCpu = 0; // CPU seconds of this process during the run
    double open = 0;      // OpenBook alone
    double cells = 0;     // the GetCell of every cell
    double close = 0;     // Close (not part of the comparison)
    Totals totals;
};

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

pid_t g_server = 0; // the server the library drives, when known

// CPU seconds (user + system) a process has used, from /proc; 0 when unknown.
double server_cpu_seconds() {
    if (!g_server)
        return 0;
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(g_server) + "/stat").c_str(), "r");
    if (!stat)
        return 0;
    char line[1024];
    double seconds = 0;
    if (std::fgets(line, sizeof line, stat)) {
        // Fields after the command name, which is in parentheses and may hold spaces.
        const char* after = std::strrchr(line, ')');
        unsigned long user = 0, system = 0;
        if (after && std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                                 &system) == 2)
            seconds = double(user + system) / double(sysconf(_SC_CLK_TCK));
    }
    std::fclose(stat);
    return seconds;
}

// The bottom-right cell of the target range, from GetMinMax ("A1:J65000").
bool buffer_size(int& rows, int& columns) {
    const char* range = GetMinMax();
    const char* colon = range ? std::strchr(range, ':') : nullptr;
    if (!colon)
        return false;
    const char* cell = colon + 1;
    columns = 0;
    while (*cell >= 'A' && *cell <= 'Z')
        columns = columns * 26 + (*cell++ - 'A' + 1);
    rows = std::atoi(cell);
    return rows > 0 && columns > 0;
}

// One open through the library. The workbook's layout is known (texts in the even columns counted
// from 1, numbers in the odd ones), as a client of GetCell must know it: a number comes back as the
// low 32 bits of its value, a text as a string that the caller frees.
LibraryTimes read_with_library(const std::string& path) {
    LibraryTimes times;
    const double serverBefore = server_cpu_seconds();
    const double clientBefore = process_cpu_seconds();
    auto start = Clock::now();
    if (OpenBook(path.c_str()) != 1) {
        std::fprintf(stderr, "OpenBook failed for %s\n", path.c_str());
        std::exit(1);
    }
    times.open = seconds_since(start);
    start = Clock::now();
    int rows = 0, columns = 0;
    if (!buffer_size(rows, columns)) {
        std::fprintf(stderr, "GetMinMax gave no range after OpenBook\n");
        std::exit(1);
    }
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column) {
            const intptr_t value = GetCell(row, column);
            ++times.totals.cells;
            if (column % 2 == 0 && value) {
                BSTR text = reinterpret_cast<BSTR>(value);
                ++times.totals.texts;
                times.totals.characters += SysStringLen(text);
                SysFreeString(text);
            }
        }
    times.cells = seconds_since(start);
    times.clientCpu = process_cpu_seconds() - clientBefore;
    times.serverCpu = server_cpu_seconds() - serverBefore;
    start = Clock::now();
    Close();
    times.close = seconds_since(start);
    return times;
}

// The ids of this process's children (the servers the runtime started).
std::set<pid_t> child_processes() {
    std::set<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return children;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::FILE* list = std::fopen((tasks + "/" + entry->d_name + "/children").c_str(), "r");
        long pid = 0;
        while (list && std::fscanf(list, "%ld", &pid) == 1)
            children.insert(static_cast<pid_t>(pid));
        if (list)
            std::fclose(list);
    }
    closedir(folder);
    return children;
}

// Starts a fresh server with RunExcel and returns its process id (0 when none is found).
pid_t start_fresh_server() {
    const std::set<pid_t> before = child_processes();
    if (RunExcel() != 0) {
        std::fprintf(stderr, "RunExcel could not start the server\n");
        std::exit(1);
    }
    for (pid_t pid : child_processes())
        if (!before.count(pid))
            return pid;
    return 0;
}

int run_benchmark(int argc, char** argv) {
    int rows = 65000;
    int runs = 5;
    std::string keep;
    bool libraryOnly = false;
    for (int i = 1; i < argc; ++i) {
        bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--library-only"))
            libraryOnly = true;
        else if (!std::strcmp(argv[i], "--rows") && has_value)
            rows = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && has_value)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep") && has_value)
            keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: library_read_bench [--rows N] [--runs N] [--keep FILE] [--library-only]\n");
            return 2;
        }
    }
    // The build's registry, unless the caller points elsewhere.
    setenv("OLEAUTO_REGISTRY", LIBRARY_READ_BENCH_REGISTRY, 0);

    std::string folder_template = (fs::temp_directory_path() / "library-read-bench-XXXXXX").string();
    if (!mkdtemp(folder_template.data()))
        return 1;
    const std::string folder = folder_template;
    const std::string file = folder + "/big.xls";
    if (!bench::write_xlwt_workbook(folder, rows))
        return 1;
    const auto size = fs::file_size(file);

    // The library: one server for every run, as a client keeps it.
    g_server = start_fresh_server();
    double library_best = 1e9;
    LibraryTimes library_at_best;
    for (int i = 0; i < runs; ++i) {
        LibraryTimes times = read_with_library(file);
        if (times.open + times.cells < library_best) {
            library_best = times.open + times.cells;
            library_at_best = times;
        }
    }
    const Totals library_totals = library_at_best.totals;
    if (libraryOnly) {
        CloseExcel();
        std::printf("library: OpenBook %.3f s + GetCell %.3f s = %.3f s (best of %d); CPU: server %.3f s, "
                    "client %.3f s\n",
                    library_at_best.open, library_at_best.cells, library_best, runs,
                    library_at_best.serverCpu, library_at_best.clientCpu);
        fs::remove_all(folder);
        return 0;
    }

    double freexl_best = 1e9;
    Totals freexl_totals;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        freexl_totals = bench::read_with_freexl(file);
        freexl_best = std::min(freexl_best, seconds_since(start));
    }

    const int xlrd_runs = std::min(runs, 3);
    const auto xlrd = bench::time_xlrd(file, folder, xlrd_runs);
    if (!xlrd)
        return 1;
    const double xlrd_process = xlrd->process, xlrd_inside = xlrd->inside;

    // Memory: a fresh server, measured before and while it holds the workbook open.
    const pid_t server = start_fresh_server();
    const long idle_kib = server ? bench::peak_resident_kib(std::to_string(server)) : -1;
    if (OpenBook(file.c_str()) != 1)
        return 1;
    const long open_kib = server ? bench::peak_resident_kib(std::to_string(server)) : -1;
    Close();
    CloseExcel();
    const double limit_kib = 3.0 * double(size) / 1024 + 30 * 1024;

    std::printf("\nfile: %d rows x 10 columns, %.1f MiB; best of %d runs (xlrd: %d)\n", rows,
                size / 1048576.0, runs, xlrd_runs);
    std::printf("| reader                                    | seconds | cells    | vs library |\n");
    std::printf("|-------------------------------------------|---------|----------|------------|\n");
    std::printf("| library: OpenBook + GetCell of every cell | %7.3f | %8zu |      1.0x  |\n", library_best,
                library_totals.cells);
    std::printf("|   of which OpenBook                       | %7.3f |          |            |\n",
                library_at_best.open);
    std::printf("|   of which GetCell + SysFreeString        | %7.3f |          |            |\n",
                library_at_best.cells);
    std::printf("| libfreexl: open + every value             | %7.3f | %8zu |  %7.2fx  |\n", freexl_best,
                freexl_totals.cells, freexl_best / library_best);
    std::printf("| xlrd: reading alone (inside python)       | %7.3f |          |  %7.2fx  |\n", xlrd_inside,
                xlrd_inside / library_best);
    std::printf("| xlrd: the whole /usr/bin/python3 run      | %7.3f |          |  %7.2fx  |\n", xlrd_process,
                xlrd_process / library_best);
    std::printf("(in the best library run: CPU of the server %.3f s, of the client %.3f s; the Close after "
                "it, not counted, %.3f s)\n",
                library_at_best.serverCpu, library_at_best.clientCpu, library_at_best.close);
    std::printf("\nserver peak memory (VmHWM) with the workbook open: %.1f MiB (%.1f MiB before opening); "
                "limit 3 x file + 30 MiB = %.1f MiB: %s\n",
                open_kib / 1024.0, idle_kib / 1024.0, limit_kib / 1024,
                open_kib > 0 && open_kib <= limit_kib ? "within" : "OVER or unknown");
    if (library_totals.texts != freexl_totals.texts || library_totals.characters != freexl_totals.characters)
        std::printf(
            "note: the readers disagree on the texts (library %zu / %zu characters, libfreexl %zu / %zu)\n",
            library_totals.texts, library_totals.characters, freexl_totals.texts, freexl_totals.characters);
    if (!keep.empty())
        fs::copy_file(file, keep, fs::copy_options::overwrite_existing);
    fs::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run_benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "library_read_bench: %s\n", error.what());
        return 1;
    }
}
