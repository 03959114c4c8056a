// Filling a worksheet as the object model does when a client commits a cell buffer, and as a
// reader does when it opens a large workbook. Reports time per fill and the bytes the store holds.
#include "model/workbook.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

using namespace sheetserver::model;

namespace {

// Half numbers, half short texts, as the library's clients send them.
void fill(Worksheet& sheet, int32_t rows, int32_t columns) {
    std::u16string text = u"cell 000000";
    for (int32_t r = 1; r <= rows; ++r) {
        for (int32_t c = 1; c <= columns; ++c) {
            if (c % 2) {
                (void)sheet.set_number(r, c, r * 1000.0 + c);
            } else {
                text[5] = char16_t(u'0' + r % 10);
                text[6] = char16_t(u'0' + c % 10);
                (void)sheet.set_text(r, c, text);
            }
        }
    }
}

void fill_benchmark(benchmark::State& state) {
    const auto rows = int32_t(state.range(0));
    const auto columns = int32_t(state.range(1));
    size_t bytes = 0;
    for (auto _ : state) {
        Worksheet sheet(u"Sheet1");
        fill(sheet, rows, columns);
        bytes = sheet.memory_used();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["cells"] = double(rows) * columns;
    state.counters["store_MiB"] = double(bytes) / (1 << 20);
    state.counters["bytes_per_cell"] = double(bytes) / (double(rows) * columns);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["process_peak_MiB"] = double(usage.ru_maxrss) / 1024; // the run so far, all fills
}

void read_benchmark(benchmark::State& state) {
    Worksheet sheet(u"Sheet1");
    fill(sheet, 65000, 10);
    for (auto _ : state) {
        double sum = 0;
        size_t characters = 0;
        sheet.for_each_cell([&](const CellView& cell) {
            sum += cell.number;
            characters += cell.text.size();
        });
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(characters);
    }
}

void style_benchmark(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Workbook book = Workbook::with_sheets(u"Book1", 1);
        fill(book.sheet(0), 5000, 26);
        state.ResumeTiming();
        (void)book.apply_style(book.sheet(0), *parse_range("A1:Z5000"), [](CellStyle& style) {
            for (BorderLine& line : style.borders.lines)
                line = {LineStyle::Continuous, BorderWeight::Thin, 64};
        });
    }
}

} // namespace

BENCHMARK(fill_benchmark)->Args({5000, 26})->Args({65000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(read_benchmark)->Unit(benchmark::kMillisecond);
BENCHMARK(style_benchmark)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
