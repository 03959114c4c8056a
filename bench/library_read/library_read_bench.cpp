// Opens workbooks of 10 to 65,000 rows x 10 columns written by xlwt and reads every cell through
// the library, as its clients do (RunExcel once, then OpenBook(path) and GetCell of every cell of
// the buffer, each text freed with SysFreeString, then Close, not counted), against Debian's
// libfreexl reading every value and, for the largest file, /usr/bin/python3 with xlrd. In the same
// run: the reader alone in this process, and a bare round trip of 8 bytes between two processes
// over a socket pair, the floor under each of the calls OpenBook makes. Rounds interleave every
// reader on every size; figures are medians. Also the peak memory (VmHWM) of a fresh server that
// holds the largest workbook open. Prints tables.
//
//   library_read_bench [--rows N[,N...]] [--rounds N] [--library-only]
//
// --library-only times the library alone (for a profiler).
#include "cellbridge.h"

#include <oleauto/bstr.h>
#include <xls/read/read_workbook.h>

#include "bare_round_trip.h"
#include "median.h"
#include "peer_readers.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::seconds_since;
using Totals = bench::ReadTotals;

// The calls OpenBook makes, each one round trip (cellbridge/tests/workbooks_test.cpp pins them):
// Workbooks.Open, Workbook.Worksheets, ActiveSheet, ActiveCell, SpecialCells, Address,
// Worksheet.Range and Range.Value.
constexpr int k_open_book_round_trips = 8;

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

struct LibraryRead {
    double open = 0;  // OpenBook alone
    double cells = 0; // the GetCell of every cell
    Totals totals;
    double total() const { return open + cells; }
};

// One open through the library. The workbook's layout is known (texts in the even columns counted
// from 1, numbers in the odd ones), as a client of GetCell must know it: a number comes back as the
// low 32 bits of its value, a text as a string that the caller frees.
LibraryRead read_with_library(const std::string& path) {
    LibraryRead read;
    auto start = Clock::now();
    if (OpenBook(path.c_str()) != 1) {
        std::fprintf(stderr, "OpenBook failed for %s\n", path.c_str());
        std::exit(1);
    }
    read.open = seconds_since(start);
    start = Clock::now();
    int rows = 0, columns = 0;
    if (!buffer_size(rows, columns)) {
        std::fprintf(stderr, "GetMinMax gave no range after OpenBook\n");
        std::exit(1);
    }
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column) {
            const intptr_t value = GetCell(row, column);
            ++read.totals.cells;
            if (column % 2 == 0 && value) {
                BSTR text = reinterpret_cast<BSTR>(value);
                ++read.totals.texts;
                read.totals.characters += SysStringLen(text);
                SysFreeString(text);
            }
        }
    read.cells = seconds_since(start);
    Close();
    return read;
}

// The reader alone, in this process: the file into a workbook, as the server's Workbooks.Open does.
double read_with_reader(const std::string& path) {
    const auto start = Clock::now();
    auto book = sheetserver::xls::read_workbook_file(path);
    const double seconds = seconds_since(start);
    if (!book) {
        std::fprintf(stderr, "the reader cannot open %s: %s\n", path.c_str(), book.error().message.c_str());
        std::exit(1);
    }
    return seconds;
}

double read_with_freexl(const std::string& path, Totals& totals) {
    const auto start = Clock::now();
    totals = bench::read_with_freexl(path);
    return seconds_since(start);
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

// Every figure of one file size, one entry per sample.
struct SizeFigures {
    int rows = 0;
    std::string path;
    int repeats = 1; // samples of each reader per round: a small file is read many times
    std::vector<double> library, open, cells, reader, freexl, xlrd;
    std::vector<double> roundRatio;     // libfreexl over the library, medians of one round
    std::vector<double> roundXlrdRatio; // xlrd (inside python) over the library, per round
    std::vector<double> afterLarge;     // the first open of a round, right after the largest file
    std::vector<double> afterSmall;     // the next, right after the smallest
    std::vector<double> first;          // the first open of a fresh server
    Totals libraryTotals, freexlTotals;
};

int repeats_for(int rows) {
    return std::clamp(20000 / std::max(rows, 1), 1, 60);
}

// One round: every size in turn from the smallest, each reader `repeats` times, the library and
// libfreexl alternating which goes first. Before them, after a bare round-trip measurement
// (`roundTrips`), two reads of the smallest file are kept apart: one right after a read of the
// largest file, as the operator program opens its next file, the other right after a read of the
// smallest itself (neither read before counted), so that the two differ only in the file read
// before.
void run_round(std::vector<SizeFigures>& sizes, int round, bool libraryOnly, bool withXlrd,
               const std::string& folder, std::vector<double>& roundTrips) {
    SizeFigures& smallest = sizes.front();
    if (!libraryOnly)
        roundTrips.push_back(bench::bare_round_trip_seconds(400));
    for (std::vector<double>* after : {&smallest.afterLarge, &smallest.afterSmall}) {
        read_with_library(after == &smallest.afterLarge ? sizes.back().path : smallest.path);
        after->push_back(read_with_library(smallest.path).total());
    }
    for (SizeFigures& size : sizes) {
        std::vector<double> library, freexl;
        for (int repeat = 0; repeat < size.repeats; ++repeat) {
            const bool libraryFirst = (round + repeat) % 2 == 0;
            Totals totals;
            if (!libraryOnly && !libraryFirst)
                freexl.push_back(read_with_freexl(size.path, totals));
            const LibraryRead read = read_with_library(size.path);
            library.push_back(read.total());
            size.open.push_back(read.open);
            size.cells.push_back(read.cells);
            size.libraryTotals = read.totals;
            if (!libraryOnly && libraryFirst)
                freexl.push_back(read_with_freexl(size.path, totals));
            if (!libraryOnly) {
                size.freexlTotals = totals;
                size.reader.push_back(read_with_reader(size.path));
            }
        }
        size.library.insert(size.library.end(), library.begin(), library.end());
        size.freexl.insert(size.freexl.end(), freexl.begin(), freexl.end());
        if (!libraryOnly)
            size.roundRatio.push_back(median(freexl) / median(library));
        if (withXlrd && &size == &sizes.back()) {
            const auto xlrd = bench::time_xlrd(size.path, folder, 1);
            if (!xlrd)
                std::exit(1);
            size.xlrd.push_back(xlrd->inside);
            size.roundXlrdRatio.push_back(xlrd->inside / median(library));
        }
    }
}

std::vector<int> parse_rows(const char* text) {
    std::vector<int> rows;
    for (const char* at = text; *at;) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (end == at || value < 1 || value > 65535)
            return {};
        rows.push_back(static_cast<int>(value));
        at = *end == ',' ? end + 1 : end;
        if (*end && *end != ',')
            return {};
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void print_library_only(const std::vector<SizeFigures>& sizes, int rounds) {
    std::printf("\nmedians of %d rounds, library only\n", rounds);
    for (const SizeFigures& size : sizes)
        std::printf("%6d rows: OpenBook %9.1f us + GetCell %9.1f us = %9.1f us (%zu samples)\n", size.rows,
                    median(size.open) * 1e6, median(size.cells) * 1e6, median(size.library) * 1e6,
                    size.library.size());
}

void print_tables(const std::vector<SizeFigures>& sizes, int rounds, double roundTrip) {
    std::printf("\nmedians of %d interleaved rounds; a bare round trip between two processes: %.1f us\n",
                rounds, roundTrip * 1e6);
    std::printf("| rows   | library: OpenBook + GetCell | of which OpenBook | libfreexl | reader alone | "
                "libfreexl / library (median; rounds' range) |\n");
    std::printf("|--------|-----------|-----------|-----------|-----------|---------------------------|\n");
    for (const SizeFigures& size : sizes) {
        auto [low, high] = std::minmax_element(size.roundRatio.begin(), size.roundRatio.end());
        std::printf("| %6d | %9.1f us | %9.1f us | %9.1f us | %9.1f us | %5.2fx (%5.2f - %5.2f) |\n",
                    size.rows, median(size.library) * 1e6, median(size.open) * 1e6, median(size.freexl) * 1e6,
                    median(size.reader) * 1e6, median(size.freexl) / median(size.library), *low, *high);
    }
    const SizeFigures& smallest = sizes.front();
    const double floor = median(smallest.reader) + 1.2 * k_open_book_round_trips * roundTrip;
    std::printf("\n%d rows: the library %.1f us against the floor of the reader alone + 1.2 x %d round trips "
                "= %.1f us + 1.2 x %d x %.1f us = %.1f us: %s\n",
                smallest.rows, median(smallest.library) * 1e6, k_open_book_round_trips,
                median(smallest.reader) * 1e6, k_open_book_round_trips, roundTrip * 1e6, floor * 1e6,
                median(smallest.library) <= floor ? "within" : "OVER");
    std::printf("%d rows right after the %d-row file: %.1f us (median), against %.1f us right after itself "
                "and %.1f us as a fresh server's first file (%.1f us in the rounds' repeats)\n",
                smallest.rows, sizes.back().rows, median(smallest.afterLarge) * 1e6,
                median(smallest.afterSmall) * 1e6, median(smallest.first) * 1e6,
                median(smallest.library) * 1e6);
    const SizeFigures& largest = sizes.back();
    if (!largest.xlrd.empty()) {
        auto [low, high] = std::minmax_element(largest.roundXlrdRatio.begin(), largest.roundXlrdRatio.end());
        std::printf(
            "%d rows: xlrd (reading inside python) %.3f s, %.1fx the library (rounds: %.1f - %.1fx)\n",
            largest.rows, median(largest.xlrd), median(largest.xlrd) / median(largest.library), *low, *high);
    }
    for (const SizeFigures& size : sizes)
        if (size.libraryTotals.texts != size.freexlTotals.texts ||
            size.libraryTotals.characters != size.freexlTotals.characters)
            std::printf("note: %d rows: the readers disagree on the texts (library %zu / %zu characters, "
                        "libfreexl %zu / %zu)\n",
                        size.rows, size.libraryTotals.texts, size.libraryTotals.characters,
                        size.freexlTotals.texts, size.freexlTotals.characters);
}

// A fresh server, measured before and while it holds `path` open.
void print_memory(const std::string& path) {
    const pid_t server = start_fresh_server();
    const long idle_kib = server ? bench::peak_resident_kib(std::to_string(server)) : -1;
    if (OpenBook(path.c_str()) != 1)
        std::exit(1);
    const long open_kib = server ? bench::peak_resident_kib(std::to_string(server)) : -1;
    Close();
    CloseExcel();
    const double limit_kib = 2.0 * double(fs::file_size(path)) / 1024 + 30 * 1024;
    std::printf("\nserver peak memory (VmHWM) with the largest workbook open: %.1f MiB (%.1f MiB before "
                "opening); limit 2 x file + 30 MiB = %.1f MiB: %s\n",
                open_kib / 1024.0, idle_kib / 1024.0, limit_kib / 1024,
                open_kib > 0 && open_kib <= limit_kib ? "within" : "OVER or unknown");
}

int run_benchmark(int argc, char** argv) {
    std::vector<int> rows = {10, 100, 1000, 10000, 65000};
    int rounds = 9;
    bool libraryOnly = false;
    for (int i = 1; i < argc; ++i) {
        bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--library-only"))
            libraryOnly = true;
        else if (!std::strcmp(argv[i], "--rows") && has_value)
            rows = parse_rows(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && has_value)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            rows.clear();
        if (rows.empty()) {
            std::fprintf(stderr,
                         "usage: library_read_bench [--rows N[,N...]] [--rounds N] [--library-only]\n");
            return 2;
        }
    }
    // The build's registry, unless the caller points elsewhere.
    setenv("OLEAUTO_REGISTRY", LIBRARY_READ_BENCH_REGISTRY, 0);

    std::string folder_template = (fs::temp_directory_path() / "library-read-bench-XXXXXX").string();
    if (!mkdtemp(folder_template.data()))
        return 1;
    const std::string folder = folder_template;
    std::vector<SizeFigures> sizes;
    for (int count : rows) {
        const std::string sub = folder + "/" + std::to_string(count);
        fs::create_directory(sub);
        if (!bench::write_xlwt_workbook(sub, count))
            return 1;
        SizeFigures size;
        size.rows = count;
        size.path = sub + "/big.xls";
        size.repeats = repeats_for(count);
        sizes.push_back(std::move(size));
    }

    // The library: one server for every round, as a client keeps it. A first round warms both
    // processes up and is not counted.
    start_fresh_server();
    std::vector<SizeFigures> warmUp = sizes;
    std::vector<double> roundTrips;
    run_round(warmUp, 0, true, false, folder, roundTrips);
    for (int round = 0; round < rounds; ++round)
        run_round(sizes, round, libraryOnly, !libraryOnly && sizes.back().rows >= 10000, folder, roundTrips);
    CloseExcel();
    // The smallest file as the first a server opens, in fresh servers (not counted in the rounds).
    if (!libraryOnly)
        for (int round = 0; round < rounds; ++round) {
            start_fresh_server();
            sizes.front().first.push_back(read_with_library(sizes.front().path).total());
            CloseExcel();
        }
    if (libraryOnly)
        print_library_only(sizes, rounds);
    else {
        print_tables(sizes, rounds, median(roundTrips));
        print_memory(sizes.back().path);
    }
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
