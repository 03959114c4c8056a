// Recalculation of the sheet of sheet_layout.txt: ours from scratch (every formula parsed into the
// graph and evaluated) and after a one-cell change, LibreOffice's hard recalculation and
// HyperFormula's build, each round running all three one after another; medians at the end.
//
//     bench_recalc [rounds] [--ours-only]     (default 3 rounds; --ours-only leaves the peers out,
//                                              for a profiler's count of our steps alone)
#include "formula/calculator.h"
#include "xls/read/read_workbook.h"
#include "xls/write/workbook_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace sheetserver;
using Clock = std::chrono::steady_clock;

constexpr int32_t k_rows = 65000;
constexpr int32_t k_changed_row = 32500;

std::u16string u16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

model::Workbook build_book() {
    model::Workbook book = model::Workbook::with_sheets(u"Recalc", 2);
    (void)book.rename_sheet(1, u"Table");
    model::Worksheet& table = book.sheet(1);
    for (int32_t row = 1; row <= 1000; ++row) {
        (void)table.set_number(row, 1, row);
        (void)table.set_number(row, 2, row * 3 + 0.5);
    }
    model::Worksheet& sheet = book.sheet(0);
    for (int32_t row = 1; row <= k_rows; ++row) {
        const std::string r = std::to_string(row);
        (void)sheet.set_number(row, 1, row * 7 % 1000 + 1);
        (void)sheet.set_number(row, 2, row % 97 + 0.25);
        const std::string formulas[10] = {
            "=A" + r + "*B" + r,
            "=SUM(A" + r + ":C" + r + ")",
            "=IF(A" + r + ">B" + r + ",A" + r + "-B" + r + ",B" + r + "-A" + r + ")",
            "=VLOOKUP(A" + r + ",Table!$A$1:$B$1000,2,0)",
            "=C" + r + "+D" + r + "*2",
            "=ROUND(F" + r + "/3,2)",
            "=IF(E" + r + ">50,G" + r + ",H" + r + ")",
            "=MAX(C" + r + ":I" + r + ")",
            "=G" + r + "-E" + r,
            "=SUM(C" + r + ":K" + r + ")",
        };
        for (int column = 0; column < 10; ++column)
            (void)sheet.set_formula(row, 3 + column, u16(formulas[column]), model::Empty{});
    }
    return book;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double number_at(const model::Worksheet& sheet, int32_t row, int32_t column) {
    const model::CellView cell = sheet.cell(row, column);
    return cell.formula && std::holds_alternative<double>(cell.formula->result)
               ? std::get<double>(cell.formula->result)
               : -1;
}

struct Timing {
    double from_file = -1;   // the .xls read (formulas parsed on the way), every formula evaluated
    double scratch = -1;     // from the formula texts: parsed, graph built, every formula evaluated
    double recalculate = -1; // every formula evaluated again, nothing parsed (a hard recalculation)
    double change = -1;
    double checked = 0; // L of the changed row after the change, to compare the engines
};

// The step from the file alone, a function of its own so that a profiler can count it alone
// (valgrind --tool=callgrind --toggle-collect='*ours_from_file*').
[[gnu::noinline]] double ours_from_file(const std::string& xls) {
    const auto start = Clock::now();
    auto read = xls::read_workbook_file(xls);
    if (!read) {
        std::fprintf(stderr, "cannot read %s\n", xls.c_str());
        return -1;
    }
    formula::Calculator calculator(*read);
    (void)calculator.recalculate_all(0);
    return seconds_since(start);
}

Timing ours(const std::string& xls) {
    Timing timing;
    timing.from_file = ours_from_file(xls);
    if (timing.from_file < 0)
        return timing;
    model::Workbook book = build_book();
    auto start = Clock::now();
    formula::Calculator calculator(book);
    (void)calculator.recalculate_all(0);
    timing.scratch = seconds_since(start);
    start = Clock::now();
    (void)calculator.recalculate_all(0);
    timing.recalculate = seconds_since(start);
    (void)book.sheet(0).set_number(k_changed_row, 1, 123);
    start = Clock::now();
    auto report = calculator.cells_changed(0, {{k_changed_row, 1}, {k_changed_row, 1}}, 0);
    timing.change = seconds_since(start);
    timing.checked = number_at(book.sheet(0), k_changed_row, 12);
    if (report.evaluated != 10)
        std::fprintf(stderr, "the change recalculated %zu formulas, not 10\n", report.evaluated);
    return timing;
}

// A peer's script prints "from_file scratch recalculate change checked" (seconds; -1 for what the peer has
// no way to do; the value of the changed row's L).
Timing peer(const std::string& command) {
    Timing timing;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return timing;
    if (std::fscanf(pipe, "%lf %lf %lf %lf %lf", &timing.from_file, &timing.scratch, &timing.recalculate,
                    &timing.change, &timing.checked) != 5)
        timing = {};
    pclose(pipe);
    return timing;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool ours_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--ours-only")
            ours_only = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    // LibreOffice reads the sheet from an .xls file that our writer makes (without results).
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_recalc";
    std::filesystem::create_directories(folder);
    const std::string xls = (folder / "recalc.xls").string();
    {
        model::Workbook book = build_book();
        if (auto written = xls::write_workbook_file(book, xls); !written) {
            std::fprintf(stderr, "cannot write %s\n", xls.c_str());
            return 1;
        }
    }
    const std::string hyperformula_folder = BENCH_HYPERFORMULA_FOLDER;
    if (!ours_only && !std::filesystem::exists(hyperformula_folder + "/node_modules/hyperformula")) {
        std::string install =
            "npm install --silent --prefix '" + hyperformula_folder + "' hyperformula@2.7.1";
        if (std::system(install.c_str()) != 0) {
            std::fprintf(stderr, "cannot install HyperFormula into %s\n", hyperformula_folder.c_str());
            return 1;
        }
    }
    const std::string libreoffice =
        std::string("/usr/bin/python3 ") + BENCH_LIBREOFFICE_SCRIPT + " '" + xls + "'";
    const std::string hyperformula =
        "NODE_PATH='" + hyperformula_folder + "/node_modules' node " + BENCH_HYPERFORMULA_SCRIPT;
    std::vector<double> from_file[3], scratch[3], recalculate[3], change[3];
    const char* names[3] = {"sheetserver", "LibreOffice", "HyperFormula"};
    const int engines = ours_only ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        Timing t[3] = {ours(xls)};
        if (!ours_only) {
            t[1] = peer(libreoffice);
            t[2] = peer(hyperformula);
        }
        for (int i = 0; i < engines; ++i) {
            std::printf(
                "round %d %-12s from the file %7.3f s, from the texts %7.3f s, hard recalculation %7.3f s, "
                "one-cell change %10.6f s, L%d = %.10g\n",
                round + 1, names[i], t[i].from_file, t[i].scratch, t[i].recalculate, t[i].change,
                k_changed_row, t[i].checked);
            from_file[i].push_back(t[i].from_file);
            scratch[i].push_back(t[i].scratch);
            recalculate[i].push_back(t[i].recalculate);
            change[i].push_back(t[i].change);
        }
        std::fflush(stdout);
    }
    std::printf("\nmedians of %d rounds (650,000 formulas; -1: the engine has no such step)\n", rounds);
    std::printf("%-12s %14s %15s %16s %20s\n", "engine", "from file (s)", "from texts (s)", "hard recalc (s)",
                "one-cell change (s)");
    for (int i = 0; i < engines; ++i)
        std::printf("%-12s %14.3f %15.3f %16.3f %20.6f\n", names[i], median(from_file[i]), median(scratch[i]),
                    median(recalculate[i]), median(change[i]));
    return 0;
}
