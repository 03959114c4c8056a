// The workbook's calculation: a dependency graph over its formula cells, so that a change of some
// cells recalculates exactly the formulas that depend on them, each once and after what it reads,
// plus the volatile ones (NOW, RAND, OFFSET, INDIRECT, names) on every recalculation.
//
// Results go into the model's formula cells (model::Formula::result) as they are computed; a
// formula reading another reads that stored result. Formulas of a workbook read from a file keep
// their stored results until something they depend on changes, and a formula whose function the
// engine lacks, or that reads a sheet of another workbook, keeps its stored result even then. A cycle is
// detected, never followed: its formulas get the result 0 and are reported, and remembered until they are
// evaluated again. An array formula (model::Worksheet::array_formulas) is one formula over its range:
// evaluated once, each of its cells taking its element.
//
//     Calculator calculator(book);                       // parses every formula once
//     (void)book.sheet(0).set_number(2, 1, 42);
//     auto report = calculator.cells_changed(0, {{2, 1}, {2, 1}}, now);   // what read A2, in order
//     report.circular;                                   // cells found in a cycle
#pragma once

#include "formula/expression.h"
#include "model/workbook.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sheetserver::formula {

struct CellKey {
    size_t sheet = 0;
    model::CellAddress cell;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

struct RecalculationReport {
    size_t evaluated = 0;
    std::vector<CellKey> circular; // formulas found in a cycle (their result is 0)
};

class Calculator {
  public:
    // Builds the graph from the book's formula cells; no result changes.
    explicit Calculator(model::Workbook& book);
    ~Calculator();
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    // Cells of a range of one sheet were given new contents (values, formulas or nothing): their
    // formulas are taken up again, and what depends on them is recalculated. `now` is the date
    // serial of the current moment, for NOW and TODAY.
    RecalculationReport cells_changed(size_t sheet, const model::CellRange& range, double now);
    // Every formula, from scratch (what a hard recalculation does).
    RecalculationReport recalculate_all(double now);
    // Sheets were added, removed, renamed or moved: the graph is built anew (unless it was built
    // since) and the formulas that name a sheet are recalculated, with what depends on them (a
    // reference to a sheet that is gone gives #REF!, one to a sheet that now has the name it gives
    // reads it).
    RecalculationReport sheets_changed(double now);

    // The cycles among the formulas as they stand, found without evaluating any (a book read
    // from a file keeps its stored results): the report's `circular` and circular_cells() list
    // them as a recalculation of every formula would; `evaluated` is 0.
    RecalculationReport find_cycles();

    // The formulas whose latest evaluation (or find_cycles) found them in a cycle (an array formula by its
    // first cell), by sheet and in the graph's order.
    std::vector<CellKey> circular_cells() const;

    size_t formula_count() const;

  private:
    struct Graph;
    std::unique_ptr<Graph> m_graph;
};

} // namespace sheetserver::formula
