#include "formula/calculator.h"

#include "formula/evaluator.h"
#include "formula/functions.h"
#include "formula/parser.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace sheetserver::formula {

namespace {

uint64_t key_of(size_t sheet, int32_t row, int32_t column) {
    return (uint64_t(sheet) << 32) | (uint64_t(uint32_t(row)) << 9) | uint64_t(uint32_t(column));
}

// What a formula of a file cannot compute again here, so that it keeps the result the file
// stored: a function the engine lacks, or a sheet of another workbook.
bool cannot_be_recomputed(const Node& node) {
    return uses_unimplemented_function(node) || reads_another_book(node);
}

// Puts of more cells than this are followed through the formulas' areas.
constexpr int64_t k_cells_followed_one_by_one = 65536;

} // namespace

struct Calculator::Graph {
    struct FormulaCell {
        size_t sheet;
        int32_t row;
        int32_t column;
        Expression expression;
        std::vector<Precedent> precedents; // sheets resolved
        uint32_t array = k_no_array; // an array formula's entry in `arrays` (row and column: its first cell)
        bool alive = true;
        bool keeps_stored_result = false; // from a file: a function the engine lacks, another book
        bool names_a_sheet = false;       // resolves anew when the sheets change
        bool in_cycle = false;            // its last evaluation found it in a cycle
        uint32_t mark = 0;                // the recalculation that found it dirty
        uint8_t state = 0;                // 0 pending, 1 being visited, 2 done (within `mark`)
    };
    // An array formula's range and those of its cells that hold it; kept apart, arrays being rare.
    struct ArrayPart {
        model::CellRange range;
        std::vector<model::CellAddress> cells;
    };
    static constexpr uint32_t k_no_array = UINT32_MAX;
    struct RangeEntry {
        size_t sheet;
        model::CellRange range;
        std::vector<uint32_t> dependents;
    };

    model::Workbook& book;
    std::vector<std::u16string> sheet_names; // as the graph was built; another list rebuilds it
    std::vector<FormulaCell> formulas;
    std::vector<ArrayPart> arrays;
    std::unordered_map<uint64_t, uint32_t> by_cell;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cell_dependents;
    std::vector<RangeEntry> ranges;
    std::map<std::tuple<size_t, int32_t, int32_t, int32_t, int32_t>, uint32_t> range_index;
    // The ranges that cover one column: short ones by first row (a cell's are found by a binary
    // search and a walk back of at most k_short_range_rows), tall ones in a list of their own.
    struct RangeBucket {
        std::vector<std::pair<int32_t, uint32_t>> short_ranges; // first row, range
        std::vector<uint32_t> tall_ranges;
        bool sorted = true;
    };
    static constexpr int32_t k_short_range_rows = 64;
    // [sheet][column - 1]: the ranges that cover the column, and the formulas in it by row.
    std::vector<std::vector<RangeBucket>> range_buckets;
    std::vector<std::vector<std::vector<std::pair<int32_t, uint32_t>>>> formula_columns;
    std::vector<uint32_t> volatile_formulas;
    size_t live = 0;                                          // formulas alive (an array formula counts once)
    std::vector<std::optional<model::CellRange>> used_ranges; // of the recalculation running
    uint32_t epoch = 0;

    explicit Graph(model::Workbook& b) : book(b) { build(); }

    std::vector<std::u16string> current_sheet_names() const {
        std::vector<std::u16string> names;
        for (size_t s = 0; s < book.sheet_count(); ++s)
            names.push_back(book.sheet(s).name());
        return names;
    }

    void build() {
        sheet_names = current_sheet_names();
        formulas.clear();
        arrays.clear();
        by_cell.clear();
        cell_dependents.clear();
        ranges.clear();
        range_index.clear();
        volatile_formulas.clear();
        live = 0;
        range_buckets.assign(book.sheet_count(), std::vector<RangeBucket>(model::k_max_columns));
        formula_columns.assign(book.sheet_count(),
                               std::vector<std::vector<std::pair<int32_t, uint32_t>>>(model::k_max_columns));
        size_t stored = 0;
        for (size_t s = 0; s < book.sheet_count(); ++s)
            stored += book.sheet(s).stored_cell_count();
        by_cell.reserve(stored);
        formulas.reserve(stored);
        cell_dependents.reserve(stored);
        for (size_t s = 0; s < book.sheet_count(); ++s) {
            const model::Worksheet& sheet = book.sheet(s);
            const bool has_arrays = !sheet.array_formulas().empty();
            sheet.for_each_cell([&](const model::CellView& cell) {
                if (!cell.formula)
                    return;
                if (has_arrays)
                    if (auto array = sheet.array_formula_at({cell.row, cell.column})) {
                        // The array's first cell takes the whole range up (a range whose first
                        // cell holds no formula stays out, its cells keeping their results).
                        if (array->first == model::CellAddress{cell.row, cell.column})
                            add(s, cell.row, cell.column, cell.formula->text, true, *array);
                        return;
                    }
                add(s, cell.row, cell.column, cell.formula->text, true);
            });
        }
    }

    // The cells of an array formula's range that hold a formula (the only ones that show its
    // elements), so that a range a file claims costs what its cells cost.
    std::vector<model::CellAddress> formula_cells_of(size_t sheet, const model::CellRange& range) const {
        std::vector<model::CellAddress> cells;
        for (int32_t row = range.first.row; row <= range.last.row; ++row)
            book.sheet(sheet).for_each_cell_in_row(row, [&](const model::CellView& cell) {
                if (cell.formula && cell.column >= range.first.column && cell.column <= range.last.column)
                    cells.push_back({cell.row, cell.column});
            });
        return cells;
    }

    // Takes a formula cell into the graph; one that does not parse (or that a reader could not
    // decode, "=") stays out and keeps its stored result.
    // An array formula (`array` its range, row and column its first cell) is one formula.
    void add(size_t sheet, int32_t row, int32_t column, const std::u16string& text, bool from_file,
             std::optional<model::CellRange> array = std::nullopt) {
        ParseContext context{.find_sheet = [&](std::u16string_view name) { return book.find_sheet(name); }};
        auto parsed = parse_formula(text, context);
        if (!parsed)
            return;
        FormulaCell cell{sheet, row, column, std::move(*parsed), {}};
        if (array) {
            cell.array = uint32_t(arrays.size());
            arrays.push_back({*array, formula_cells_of(sheet, *array)});
        }
        cell.keeps_stored_result = from_file && cannot_be_recomputed(cell.expression.root());
        cell.precedents = precedents_of(cell.expression);
        const uint32_t id = uint32_t(formulas.size());
        for (Precedent& precedent : cell.precedents) {
            cell.names_a_sheet = cell.names_a_sheet || precedent.sheet || precedent.unknown_sheet;
            if (precedent.unknown_sheet)
                continue;
            size_t target = precedent.sheet.value_or(sheet);
            precedent.sheet = target;
            if (precedent.range.is_single_cell()) {
                cell_dependents[key_of(target, precedent.range.first.row, precedent.range.first.column)]
                    .push_back(id);
                continue;
            }
            // Tall areas are shared by many formulas (a lookup table) and kept once; short ones
            // are mostly a formula's own and not worth looking up.
            const bool tall = precedent.range.row_count() > k_short_range_rows;
            auto index = std::make_tuple(target, precedent.range.first.row, precedent.range.first.column,
                                         precedent.range.last.row, precedent.range.last.column);
            auto found = range_index.end();
            bool inserted = true;
            if (tall)
                std::tie(found, inserted) = range_index.emplace(index, uint32_t(ranges.size()));
            const uint32_t range_id = tall ? found->second : uint32_t(ranges.size());
            if (inserted) {
                ranges.push_back({target, precedent.range, {}});
                for (int32_t c = precedent.range.first.column; c <= precedent.range.last.column; ++c) {
                    RangeBucket& bucket = range_buckets[target][size_t(c - 1)];
                    if (tall) {
                        bucket.tall_ranges.push_back(range_id);
                    } else {
                        if (!bucket.short_ranges.empty() &&
                            bucket.short_ranges.back().first > precedent.range.first.row)
                            bucket.sorted = false;
                        bucket.short_ranges.push_back({precedent.range.first.row, range_id});
                    }
                }
            }
            ranges[range_id].dependents.push_back(id);
        }
        if (cell.expression.is_volatile())
            volatile_formulas.push_back(id);
        auto enter = [&](model::CellAddress at_cell) {
            by_cell[key_of(sheet, at_cell.row, at_cell.column)] = id;
            auto& column_list = formula_columns[sheet][size_t(at_cell.column - 1)];
            auto at = std::lower_bound(column_list.begin(), column_list.end(),
                                       std::make_pair(at_cell.row, uint32_t(0)));
            column_list.insert(at, {at_cell.row, id});
        };
        if (array)
            for (model::CellAddress at_cell : arrays[cell.array].cells)
                enter(at_cell);
        else
            enter({row, column});
        formulas.push_back(std::move(cell));
        ++live;
    }

    size_t live_formulas() const { return live; }

    // The cells a formula covers: its own, or its array's range.
    model::CellRange extent_of(const FormulaCell& formula) const {
        return formula.array == k_no_array ? model::single_cell_range({formula.row, formula.column})
                                           : arrays[formula.array].range;
    }

    // Takes the formula of a cell out (an array formula's whole range).
    void remove(size_t sheet, int32_t row, int32_t column) {
        auto found = by_cell.find(key_of(sheet, row, column));
        if (found == by_cell.end())
            return;
        FormulaCell& formula = formulas[found->second];
        formula.alive = false;
        --live;
        auto leave = [&](model::CellAddress cell) {
            auto& column_list = formula_columns[sheet][size_t(cell.column - 1)];
            auto at = std::lower_bound(column_list.begin(), column_list.end(),
                                       std::make_pair(cell.row, uint32_t(0)));
            if (at != column_list.end() && at->first == cell.row)
                column_list.erase(at);
            by_cell.erase(key_of(sheet, cell.row, cell.column));
        };
        if (formula.array == k_no_array) {
            leave({row, column});
            return;
        }
        for (model::CellAddress cell : arrays[formula.array].cells)
            leave(cell);
    }

    // The formulas that read a cell.
    template <typename Visit>
    void for_each_dependent(size_t sheet, int32_t row, int32_t column, Visit visit) {
        if (auto found = cell_dependents.find(key_of(sheet, row, column)); found != cell_dependents.end())
            for (uint32_t id : found->second)
                visit(id);
        if (sheet >= range_buckets.size())
            return;
        RangeBucket& bucket = range_buckets[sheet][size_t(column - 1)];
        auto visit_range = [&](uint32_t range) {
            const RangeEntry& entry = ranges[range];
            if (row >= entry.range.first.row && row <= entry.range.last.row)
                for (uint32_t id : entry.dependents)
                    visit(id);
        };
        for (uint32_t range : bucket.tall_ranges)
            visit_range(range);
        if (!bucket.sorted) {
            std::sort(bucket.short_ranges.begin(), bucket.short_ranges.end());
            bucket.sorted = true;
        }
        auto end = std::upper_bound(bucket.short_ranges.begin(), bucket.short_ranges.end(),
                                    std::make_pair(row, UINT32_MAX));
        for (auto at = end; at != bucket.short_ranges.begin();) {
            --at;
            if (at->first <= row - k_short_range_rows)
                break;
            visit_range(at->second);
        }
    }

    // The dirty formulas a formula reads (those of this recalculation not yet computed).
    void dirty_precedents(const FormulaCell& cell, std::vector<uint32_t>& out) {
        out.clear();
        for (const Precedent& precedent : cell.precedents) {
            if (precedent.unknown_sheet || !precedent.sheet || *precedent.sheet >= formula_columns.size())
                continue;
            const auto& columns = formula_columns[*precedent.sheet];
            for (int32_t c = precedent.range.first.column; c <= precedent.range.last.column; ++c) {
                const auto& list = columns[size_t(c - 1)];
                auto at = std::lower_bound(list.begin(), list.end(),
                                           std::make_pair(precedent.range.first.row, uint32_t(0)));
                for (; at != list.end() && at->first <= precedent.range.last.row; ++at)
                    if (formulas[at->second].mark == epoch && formulas[at->second].state != 2)
                        out.push_back(at->second);
            }
        }
    }

    void evaluate_one(FormulaCell& cell, double now, RecalculationReport& report, bool circular) {
        cell.state = 2;
        if (cell.keeps_stored_result)
            return;
        model::Worksheet& sheet = book.sheet(cell.sheet);
        if (cell.array != k_no_array) {
            evaluate_array(cell, now, report, circular);
            return;
        }
        const model::CellView view = sheet.cell(cell.row, cell.column);
        if (!view.formula)
            return;
        Scalar result;
        cell.in_cycle = circular;
        if (circular) {
            result = 0.0;
            report.circular.push_back({cell.sheet, {cell.row, cell.column}});
        } else {
            EvaluationContext context{.book = book,
                                      .sheet = cell.sheet,
                                      .row = cell.row,
                                      .column = cell.column,
                                      .now = now,
                                      .used_ranges = used_ranges.empty() ? nullptr : &used_ranges};
            result = evaluate_cell(cell.expression, context);
        }
        ++report.evaluated;
        if (view.formula->result != result)
            (void)sheet.set_formula_result(cell.row, cell.column, std::move(result));
    }

    void evaluate_array(FormulaCell& cell, double now, RecalculationReport& report, bool circular) {
        model::Worksheet& sheet = book.sheet(cell.sheet);
        auto store = [&](model::CellAddress at, Scalar result) {
            const model::CellView view = sheet.cell(at.row, at.column);
            if (view.formula && view.formula->result != result)
                (void)sheet.set_formula_result(at.row, at.column, std::move(result));
        };
        ++report.evaluated;
        cell.in_cycle = circular;
        if (circular) {
            report.circular.push_back({cell.sheet, {cell.row, cell.column}});
            for (model::CellAddress at : arrays[cell.array].cells)
                store(at, 0.0);
            return;
        }
        EvaluationContext context{.book = book,
                                  .sheet = cell.sheet,
                                  .now = now,
                                  .used_ranges = used_ranges.empty() ? nullptr : &used_ranges};
        const ArrayPart& part = arrays[cell.array];
        evaluate_array_formula(cell.expression, context, part.range, part.cells, store);
    }

    // A formula's place in the walk is known, but it is not evaluated: only whether it is in a
    // cycle is kept, as its evaluation would have found it.
    void visit_only(FormulaCell& cell, RecalculationReport& report, bool circular) {
        cell.state = 2;
        if (cell.keeps_stored_result)
            return;
        cell.in_cycle = circular;
        if (circular)
            report.circular.push_back({cell.sheet, {cell.row, cell.column}});
    }

    enum class Walk { Evaluate, FindCyclesOnly };

    // Marks what depends on the seeds, then computes every marked formula after the marked
    // formulas it reads: a depth-first walk with its own stack, so that a long chain of formulas
    // needs no deep recursion.
    RecalculationReport run(std::vector<uint32_t> seeds, std::vector<CellKey> changed_cells, double now,
                            Walk walk = Walk::Evaluate) {
        ++epoch;
        // Finding a sheet's stored area walks its rows: done once for a large recalculation,
        // left to the few large areas a small one reads.
        used_ranges.clear();
        const bool large = seeds.size() + changed_cells.size() > 1024;
        if (large && walk == Walk::Evaluate)
            for (size_t s = 0; s < book.sheet_count(); ++s)
                used_ranges.push_back(book.sheet(s).used_range());
        RecalculationReport report;
        std::vector<uint32_t> dirty;
        std::vector<CellKey> queue = std::move(changed_cells);
        auto mark = [&](uint32_t id) {
            FormulaCell& cell = formulas[id];
            if (!cell.alive || cell.mark == epoch)
                return;
            cell.mark = epoch;
            cell.state = 0;
            dirty.push_back(id);
            if (cell.array == k_no_array)
                queue.push_back({cell.sheet, {cell.row, cell.column}});
            else
                for (model::CellAddress at : arrays[cell.array].cells)
                    queue.push_back({cell.sheet, at});
        };
        for (uint32_t id : seeds)
            mark(id);
        for (uint32_t id : volatile_formulas)
            mark(id);
        // With every formula seeded there is nothing more to find.
        for (size_t i = 0; i < queue.size() && dirty.size() < live_formulas(); ++i) {
            CellKey key = queue[i];
            for_each_dependent(key.sheet, key.cell.row, key.cell.column, mark);
        }
        struct Frame {
            uint32_t id;
            std::vector<uint32_t> precedents;
            size_t next = 0;
            bool circular = false;
        };
        std::vector<Frame> stack;
        for (uint32_t root : dirty) {
            if (formulas[root].state != 0)
                continue;
            stack.push_back({root, {}});
            formulas[root].state = 1;
            dirty_precedents(formulas[root], stack.back().precedents);
            while (!stack.empty()) {
                Frame& frame = stack.back();
                if (frame.next < frame.precedents.size()) {
                    uint32_t next = frame.precedents[frame.next++];
                    FormulaCell& cell = formulas[next];
                    if (cell.state == 1) {
                        frame.circular = true; // reads a formula that is waiting for it
                        continue;
                    }
                    if (cell.state == 2)
                        continue;
                    cell.state = 1;
                    Frame child{next, {}};
                    dirty_precedents(cell, child.precedents);
                    stack.push_back(std::move(child));
                    continue;
                }
                bool circular = frame.circular;
                if (walk == Walk::Evaluate)
                    evaluate_one(formulas[frame.id], now, report, circular);
                else
                    visit_only(formulas[frame.id], report, circular);
                stack.pop_back();
                if (circular && !stack.empty())
                    stack.back().circular = true;
            }
        }
        return report;
    }
};

Calculator::Calculator(model::Workbook& book) : m_graph(std::make_unique<Graph>(book)) {}

Calculator::~Calculator() = default;

size_t Calculator::formula_count() const {
    return m_graph->live_formulas();
}

RecalculationReport Calculator::cells_changed(size_t sheet, const model::CellRange& range, double now) {
    Graph& graph = *m_graph;
    if (graph.current_sheet_names() != graph.sheet_names)
        graph.build(); // sheets were added, removed, renamed or moved: references resolve anew
    std::vector<uint32_t> seeds;
    std::vector<CellKey> changed;
    const model::Worksheet& worksheet = graph.book.sheet(sheet);
    // A large put is followed through the areas formulas read rather than cell by cell, so that
    // the work and memory follow the formulas, not the size of the range.
    const bool large = range.cell_count() > k_cells_followed_one_by_one;
    if (large)
        for (const Graph::FormulaCell& formula : graph.formulas)
            if (formula.alive && formula.sheet == sheet && range.intersects(graph.extent_of(formula)))
                graph.remove(sheet, formula.row, formula.column);
    // Formulas taken up by this change: an array formula is taken up once for all its cells.
    const uint32_t first_taken_up = uint32_t(graph.formulas.size());
    auto taken_up = [&](int32_t row, int32_t column) {
        auto found = graph.by_cell.find(key_of(sheet, row, column));
        return found != graph.by_cell.end() && found->second >= first_taken_up;
    };
    const bool has_arrays = !worksheet.array_formulas().empty();
    auto take_up = [&](const model::CellView& cell) {
        if (!cell.formula || taken_up(cell.row, cell.column))
            return;
        size_t before = graph.formulas.size();
        std::optional<model::CellRange> array;
        if (has_arrays)
            array = worksheet.array_formula_at({cell.row, cell.column});
        if (array) {
            // Cells of the range outside the change are taken out with it.
            graph.remove(sheet, array->first.row, array->first.column);
            for (const auto& at : graph.formula_cells_of(sheet, *array))
                graph.remove(sheet, at.row, at.column);
            graph.add(sheet, array->first.row, array->first.column, cell.formula->text, false, array);
        } else {
            graph.add(sheet, cell.row, cell.column, cell.formula->text, false);
        }
        if (graph.formulas.size() > before)
            seeds.push_back(uint32_t(before));
    };
    if (large) {
        if (auto used = worksheet.used_range(); used && used->intersects(range))
            for (int32_t row = std::max(range.first.row, used->first.row);
                 row <= std::min(range.last.row, used->last.row); ++row)
                worksheet.for_each_cell_in_row(row, [&](const model::CellView& cell) {
                    if (range.contains({cell.row, cell.column}))
                        take_up(cell);
                });
        for (const Graph::FormulaCell& formula : graph.formulas)
            for (const Precedent& precedent : formula.precedents)
                if (formula.alive && precedent.sheet == sheet && precedent.range.intersects(range)) {
                    seeds.push_back(uint32_t(&formula - graph.formulas.data()));
                    break;
                }
        return graph.run(std::move(seeds), std::move(changed), now);
    }
    for (int32_t row = range.first.row; row <= range.last.row; ++row)
        for (int32_t column = range.first.column; column <= range.last.column; ++column) {
            if (!taken_up(row, column))
                graph.remove(sheet, row, column);
            take_up(worksheet.cell(row, column));
            changed.push_back({sheet, {row, column}});
        }
    return graph.run(std::move(seeds), std::move(changed), now);
}

RecalculationReport Calculator::recalculate_all(double now) {
    Graph& graph = *m_graph;
    if (graph.current_sheet_names() != graph.sheet_names)
        graph.build();
    std::vector<uint32_t> seeds(graph.formulas.size());
    for (uint32_t i = 0; i < seeds.size(); ++i)
        seeds[i] = i;
    return graph.run(std::move(seeds), {}, now);
}

RecalculationReport Calculator::find_cycles() {
    Graph& graph = *m_graph;
    std::vector<uint32_t> seeds(graph.formulas.size());
    for (uint32_t i = 0; i < seeds.size(); ++i)
        seeds[i] = i;
    return graph.run(std::move(seeds), {}, 0, Graph::Walk::FindCyclesOnly);
}

RecalculationReport Calculator::sheets_changed(double now) {
    Graph& graph = *m_graph;
    // The graph built anew forgets its cycles: their formulas are evaluated again to find them.
    std::vector<uint64_t> in_cycle;
    for (const Graph::FormulaCell& formula : graph.formulas)
        if (formula.alive && formula.in_cycle)
            in_cycle.push_back(key_of(formula.sheet, formula.row, formula.column));
    // A graph built since the sheets last changed (a calculator made after the change) is current.
    if (graph.current_sheet_names() != graph.sheet_names)
        graph.build();
    std::vector<uint32_t> seeds;
    for (uint32_t i = 0; i < graph.formulas.size(); ++i)
        if (graph.formulas[i].names_a_sheet)
            seeds.push_back(i);
    for (uint64_t key : in_cycle)
        if (auto found = graph.by_cell.find(key); found != graph.by_cell.end())
            seeds.push_back(found->second);
    return graph.run(std::move(seeds), {}, now);
}

std::vector<CellKey> Calculator::circular_cells() const {
    std::vector<CellKey> cells;
    for (const Graph::FormulaCell& formula : m_graph->formulas)
        if (formula.alive && formula.in_cycle)
            cells.push_back({formula.sheet, {formula.row, formula.column}});
    return cells;
}

} // namespace sheetserver::formula
