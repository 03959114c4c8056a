// Evaluating a formula's tree against a workbook, with the server's rules: how numbers, texts,
// booleans, errors and empty cells convert into each other; references, areas, unions and
// intersections; implicit intersection of an area with the formula's row or column; array
// formulas evaluated element by element; the seven error values where the server gives them.
//
// A formula cell that is read gives its stored result: the caller (the workbook's calculator)
// evaluates formulas in dependency order, so that what is stored is current.
//
//     EvaluationContext at{.book = book, .sheet = 0, .row = 2, .column = 3, .now = clock_serial};
//     Scalar result = evaluate_cell(expression, at);
#pragma once

#include "formula/expression.h"
#include "formula/value.h"
#include "model/workbook.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace sheetserver::formula {

struct EvaluationContext {
    const model::Workbook& book;
    size_t sheet = 0; // the formula's own cell
    int32_t row = 1;
    int32_t column = 1;
    // The date serial of the current moment (NOW, TODAY), in the workbook's date system: the
    // clock is passed in, never read here.
    double now = 0;
    // An array formula's cell: the whole formula evaluates as arrays and the cell takes the
    // element at its offset from `array_origin`.
    bool array_formula = false;
    model::CellAddress array_origin{1, 1};
    // The stored area of each sheet when the caller knows it (a calculator finds it once per
    // recalculation; finding it walks every row of a sheet). Null: found when needed.
    const std::vector<std::optional<model::CellRange>>* used_ranges = nullptr;
};

// Expressions nested deeper than this evaluate to #NUM! instead of recursing further.
inline constexpr int k_max_evaluation_depth = 1024;

// Whether the evaluator has the function (an index into builtin_functions()); a call of one it
// lacks evaluates to #NAME?.
bool is_implemented(uint16_t function);
// Whether the tree calls a function the evaluator lacks, anywhere in it.
bool uses_unimplemented_function(const Node& node);
// Whether the tree refers to a sheet of another workbook ("'[Other.xls]Data'!A1"), which is not
// open here.
bool reads_another_book(const Node& node);

// The value the cell takes: a scalar (a reference is read, an array gives one element).
Scalar evaluate_cell(const Expression& expression, const EvaluationContext& context);
// The value before it is reduced to a cell's: references and arrays kept.
Value evaluate(const Expression& expression, const EvaluationContext& context);

// An array formula over a range: evaluated once as arrays (at the range's first cell), then each
// of `cells` (cells of the range) is given the element at its offset: an array's element (#N/A
// past its size, a row or column of one repeated), an area's cell likewise. `context.row`,
// `column`, `array_formula` and `array_origin` are set from the range.
void evaluate_array_formula(const Expression& expression, const EvaluationContext& context,
                            const model::CellRange& range, std::span<const model::CellAddress> cells,
                            const std::function<void(model::CellAddress, Scalar)>& take);

} // namespace sheetserver::formula
