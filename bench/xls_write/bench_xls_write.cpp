// SaveAs of a 5000 x 26 sheet of texts and numbers, against xlwt writing the same cells.
//
// Google Benchmark times our save (the workbook built beforehand, as SaveAs finds it); then the
// program times a few runs of each side by the wall clock and prints the ratio, xlwt's time
// counted as its cell writes plus its save (Python's start-up not counted).

#include "xls/write/workbook_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace sheetserver;
constexpr int k_rows = 5000;
constexpr int k_columns = 26;

model::Workbook build_book() {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    model::Worksheet& sheet = book.sheet(0);
    for (int row = 1; row <= k_rows; ++row) {
        for (int column = 1; column <= k_columns; ++column) {
            if (column % 2)
                (void)sheet.set_number(row, column, row * 1000 + column + 0.25);
            else
                (void)sheet.set_text(row, column,
                                     u"Строка " + model::to_u16(std::to_string(row * 100 + column)));
        }
    }
    return book;
}

std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("bench-xls-write-" + std::to_string(::getpid()) + "-" + name);
}

void save_as(benchmark::State& state) {
    model::Workbook book = build_book();
    std::string path = scratch_file("ours.xls").string();
    for (auto _ : state) {
        xls::WriteStatus saved = xls::write_workbook_file(book, path);
        if (!saved) {
            state.SkipWithError(saved.error().message.c_str());
            break;
        }
    }
    state.counters["cells"] = k_rows * k_columns;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(save_as)->Unit(benchmark::kMillisecond);

// The bytes alone, without the file system (no write, no flush to disk).
void file_bytes(benchmark::State& state) {
    model::Workbook book = build_book();
    for (auto _ : state)
        benchmark::DoNotOptimize(xls::workbook_file_bytes(book));
}
BENCHMARK(file_bytes)->Unit(benchmark::kMillisecond);

void build_and_save(benchmark::State& state) {
    std::string path = scratch_file("ours-built.xls").string();
    for (auto _ : state) {
        model::Workbook book = build_book();
        benchmark::DoNotOptimize(xls::write_workbook_file(book, path));
    }
    std::filesystem::remove(path);
}
BENCHMARK(build_and_save)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool xlwt_once(double& cells, double& save) {
    std::string path = scratch_file("xlwt.xls").string();
    std::string command = std::string(BENCH_PYTHON) + " " + BENCH_XLWT_SCRIPT + " " + std::to_string(k_rows) +
                          " " + std::to_string(k_columns) + " " + path;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    int got = std::fscanf(pipe, "cells=%lf save=%lf", &cells, &save);
    int status = ::pclose(pipe);
    std::filesystem::remove(path);
    return got == 2 && status == 0;
}

void compare_with_xlwt() {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    book = build_book();
    std::string path = scratch_file("ours.xls").string();
    double ours = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!xls::write_workbook_file(book, path)) {
            std::printf("our save failed\n");
            return;
        }
        ours = std::min(ours, seconds_since(start));
    }
    auto size = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    double xlwt_cells = 1e9, xlwt_save = 1e9, xlwt_total = 1e9;
    for (int i = 0; i < 3; ++i) {
        double cells = 0, save = 0;
        if (!xlwt_once(cells, save)) {
            std::printf("xlwt did not run (%s with python3-xlwt is needed); no comparison\n", BENCH_PYTHON);
            return;
        }
        xlwt_cells = std::min(xlwt_cells, cells);
        xlwt_save = std::min(xlwt_save, save);
        xlwt_total = std::min(xlwt_total, cells + save);
    }
    std::printf("\n%d x %d cells of texts and numbers, best of 5 (ours) and 3 (xlwt) runs:\n", k_rows,
                k_columns);
    std::printf("  our SaveAs:                  %8.1f ms  (%ju bytes)\n", ours * 1000,
                static_cast<std::uintmax_t>(size));
    std::printf("  xlwt cell writes + save:     %8.1f ms  (%.1f + %.1f)\n", xlwt_total * 1000,
                xlwt_cells * 1000, xlwt_save * 1000);
    std::printf("  faster than xlwt:            %8.1f x  (%.1f x against its save alone)\n",
                xlwt_total / ours, xlwt_save / ours);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compare_with_xlwt();
    return 0;
}
