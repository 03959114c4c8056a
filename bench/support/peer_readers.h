// The peers the reading benchmarks measure against, on a workbook written by xlwt: libfreexl
// reading every value in this process, and /usr/bin/python3 with xlrd reading every cell.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a reader saw, so that two readers can be checked against each other.
struct ReadTotals {
    std::size_t cells = 0;      // cells visited
    std::size_t texts = 0;      // text cells
    std::size_t characters = 0; // characters of every text (the workbook's texts are ASCII)
    double sum = 0;             // of every number
};

// Peak resident memory (VmHWM, which starts afresh at exec) in KiB of the process named as in
// /proc ("self", or a process id), or -1.
long peak_resident_kib(const std::string& process);

// The exit status of a shell command, -1 when it did not exit.
int run_command(const std::string& command);

// Writes `folder`/big.xls of `rows` x 10 cells (numbers and short texts) with xlwt; false, after a
// message, when that fails.
bool write_xlwt_workbook(const std::string& folder, int rows);

// libfreexl: open and read every value; ends the program when the file does not open.
ReadTotals read_with_freexl(const std::string& path);

struct XlrdTimes {
    double process = 0; // the whole /usr/bin/python3 run, interpreter start included
    double inside = 0;  // open_workbook and cell_value of every cell, as python times it
};

// Best of `runs` runs of xlrd on `path`, with its script and timing file in `folder`; nothing,
// after a message, when xlrd fails.
std::optional<XlrdTimes> time_xlrd(const std::string& path, const std::string& folder, int runs);

} // namespace bench
