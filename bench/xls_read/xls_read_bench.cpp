// Opens a 65,000 x 10 workbook written by xlwt and reads every cell: our reader, Debian's
// libfreexl and /usr/bin/python3 with xlrd, in the same run; and the peak memory of a process
// that holds the workbook open. Prints a table.
//
//   xls_read_bench [--rows N] [--runs N] [--keep FILE]
//
// The reader is measured directly (the server around it is not involved): the median of `runs`
// rounds, each reading the file with ours and with libfreexl in turn.
#include "xls/read/read_workbook.h"

#include "peer_readers.h"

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
using bench::Clock;
using bench::seconds_since;
using Totals = bench::ReadTotals;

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
            else if (cell.kind == sheetserver::model::CellKind::Text) {
                ++totals.texts;
                totals.characters += cell.text.size();
            }
        });
    return totals;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
        std::printf("%ld\n", bench::peak_resident_kib("self"));
        return book ? 0 : 1;
    }
    if (argc == 3 && !std::strcmp(argv[1], "--idle")) {
        std::printf("%ld\n", bench::peak_resident_kib("self"));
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
    const std::string file = std::string(folder) + "/big.xls";
    if (!bench::write_xlwt_workbook(folder, rows))
        return 1;
    const auto size = fs::file_size(file);

    // Rounds that interleave the two readers (each goes first in every other round); a small file
    // is read several times a round, so that a sample is not a few microseconds.
    const int repeats = std::max(1, 100000 / std::max(rows, 1));
    std::vector<double> our_times, freexl_times, ratios;
    Totals our_totals, freexl_totals;
    auto time_of = [&](auto read, Totals& totals) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            totals = read(file);
        return seconds_since(start) / repeats;
    };
    (void)time_of(read_with_ours, our_totals); // warms both up, not counted
    (void)time_of(bench::read_with_freexl, freexl_totals);
    for (int round = 0; round < runs; ++round) {
        double our_time, freexl_time;
        if (round % 2 == 0) {
            our_time = time_of(read_with_ours, our_totals);
            freexl_time = time_of(bench::read_with_freexl, freexl_totals);
        } else {
            freexl_time = time_of(bench::read_with_freexl, freexl_totals);
            our_time = time_of(read_with_ours, our_totals);
        }
        our_times.push_back(our_time);
        freexl_times.push_back(freexl_time);
        ratios.push_back(freexl_time / our_time);
    }
    const double ours = median(our_times), freexl = median(freexl_times);
    const auto [lowest_ratio, highest_ratio] = std::minmax_element(ratios.begin(), ratios.end());

    const int xlrd_runs = std::min(runs, 3);
    const auto xlrd = bench::time_xlrd(file, folder, xlrd_runs);
    if (!xlrd)
        return 1;
    const double xlrd_process = xlrd->process, xlrd_inside = xlrd->inside;

    const long baseline = peak_memory_kib(file, false);
    const long open_peak = peak_memory_kib(file, true);
    const double limit_kib = 3.0 * double(size) / 1024 + 30 * 1024;

    std::printf("\nfile: %d rows x 10 columns, %.1f MiB; medians of %d interleaved rounds, %d reads a round "
                "(xlrd: best of %d)\n",
                rows, size / 1048576.0, runs, repeats, xlrd_runs);
    std::printf("| reader                         | milliseconds | cells    | vs ours (rounds)     |\n");
    std::printf("| ours (open + every cell)       | %12.3f | %8zu |   1.0x               |\n", ours * 1e3,
                our_totals.cells);
    std::printf("| libfreexl (open + every cell)  | %12.3f | %8zu | %5.2fx (%.2f - %.2f) |\n", freexl * 1e3,
                freexl_totals.cells, freexl / ours, *lowest_ratio, *highest_ratio);
    std::printf("| xlrd, reading alone            | %12.3f |          | %5.1fx               |\n",
                xlrd_inside * 1e3, xlrd_inside / ours);
    std::printf("| xlrd, whole python process     | %12.3f |          | %5.1fx               |\n",
                xlrd_process * 1e3, xlrd_process / ours);
    std::printf("\npeak memory of a process holding the workbook open: %.1f MiB (%.1f MiB before opening); "
                "limit 3 x file + 30 MiB = %.1f MiB: %s\n",
                open_peak / 1024.0, baseline / 1024.0, limit_kib / 1024,
                open_peak <= limit_kib ? "within" : "OVER");
    if (our_totals.sum != freexl_totals.sum || our_totals.characters != freexl_totals.characters)
        std::printf("note: the readers disagree on the sums (ours %.1f / %zu, libfreexl %.1f / %zu)\n",
                    our_totals.sum, our_totals.characters, freexl_totals.sum, freexl_totals.characters);
    if (!keep.empty())
        fs::copy_file(file, keep, fs::copy_options::overwrite_existing);
    fs::remove_all(folder);
    return 0;
}
