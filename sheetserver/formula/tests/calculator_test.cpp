// The workbook's calculator: what a change recalculates, in which order, how often, and what it
// does with cycles, volatile functions and stored results.

#include "formula/calculator.h"
#include "formula/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace sheetserver::formula {
namespace {

double number_at(const model::Worksheet& sheet, int32_t row, int32_t column) {
    const model::CellView cell = sheet.cell(row, column);
    if (cell.formula && std::holds_alternative<double>(cell.formula->result))
        return std::get<double>(cell.formula->result);
    return cell.kind == model::CellKind::Number ? cell.number : -999999;
}

model::CellRange at(int32_t row, int32_t column) {
    return {{row, column}, {row, column}};
}

class CalculatorTest : public ::testing::Test {
  protected:
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 2);
    model::Worksheet& sheet = book.sheet(0);

    void formula(int32_t row, int32_t column, std::u16string_view text) {
        ASSERT_TRUE(sheet.set_formula(row, column, text, model::Empty{}));
    }
};

TEST_F(CalculatorTest, recalculates_what_depends_on_a_change_once_in_order) {
    (void)sheet.set_number(1, 1, 1);
    (void)sheet.set_number(2, 1, 2);
    formula(3, 1, u"=SUM(A1:A2)"); // A3
    formula(1, 2, u"=A3*B3");      // B1 reads B3, computed after it although it comes first
    formula(3, 2, u"=A3+1");       // B3
    formula(5, 5, u"=100");        // depends on nothing that changes
    Calculator calculator(book);
    auto all = calculator.recalculate_all(0);
    EXPECT_EQ(all.evaluated, 4u);
    EXPECT_EQ(number_at(sheet, 1, 2), 12);
    (void)sheet.set_number(2, 1, 5);
    auto report = calculator.cells_changed(0, at(2, 1), 0);
    EXPECT_EQ(report.evaluated, 3u); // A3, B3, B1 — not E5
    EXPECT_EQ(number_at(sheet, 3, 1), 6);
    EXPECT_EQ(number_at(sheet, 1, 2), 42);
    EXPECT_TRUE(report.circular.empty());
}

TEST_F(CalculatorTest, takes_up_new_and_removed_formulas_and_other_sheets) {
    (void)book.sheet(1).set_number(1, 1, 10);
    Calculator calculator(book);
    formula(1, 1, u"=Sheet2!A1*2");
    auto report = calculator.cells_changed(0, at(1, 1), 0);
    EXPECT_EQ(report.evaluated, 1u);
    EXPECT_EQ(number_at(sheet, 1, 1), 20);
    (void)book.sheet(1).set_number(1, 1, 7);
    (void)calculator.cells_changed(1, at(1, 1), 0);
    EXPECT_EQ(number_at(sheet, 1, 1), 14);
    formula(2, 1, u"=A1+1");
    (void)calculator.cells_changed(0, at(2, 1), 0);
    (void)sheet.set_number(1, 1, 1); // the formula in A1 replaced by a value
    auto replaced = calculator.cells_changed(0, at(1, 1), 0);
    EXPECT_EQ(replaced.evaluated, 1u);
    EXPECT_EQ(number_at(sheet, 2, 1), 2);
}

TEST_F(CalculatorTest, finds_cycles_instead_of_following_them) {
    formula(1, 1, u"=B1+1");
    formula(1, 2, u"=A1+1");
    formula(1, 3, u"=A1*10");
    Calculator calculator(book);
    auto report = calculator.recalculate_all(0);
    EXPECT_FALSE(report.circular.empty());
    EXPECT_EQ(number_at(sheet, 1, 1), 0);
    formula(2, 1, u"=A2"); // a cell that reads itself
    auto self = calculator.cells_changed(0, at(2, 1), 0);
    ASSERT_EQ(self.circular.size(), 1u);
    EXPECT_EQ(self.circular[0], (CellKey{0, {2, 1}}));
}

// Cells in sheet, row and column order (a report lists them in the order its walk met them).
std::vector<CellKey> sorted(std::vector<CellKey> cells) {
    std::sort(cells.begin(), cells.end(), [](const CellKey& a, const CellKey& b) {
        return std::tie(a.sheet, a.cell.row, a.cell.column) < std::tie(b.sheet, b.cell.row, b.cell.column);
    });
    return cells;
}

TEST(CalculatorCycles, are_found_without_evaluating_as_a_recalculation_of_every_formula_finds_them) {
    struct Case {
        const char* what;
        std::vector<std::pair<model::CellAddress, std::u16string_view>> formulas; // on Sheet1
        size_t circular; // formulas found in a cycle (Sheet2!A1 reads Sheet1!B1)
    };
    const Case cases[] = {
        {"no cycle", {{{1, 1}, u"=B1+1"}, {{1, 2}, u"=C1*2"}, {{1, 3}, u"=5"}}, 0},
        {"two cells", {{{1, 1}, u"=B1+1"}, {{1, 2}, u"=A1+1"}, {{1, 3}, u"=7"}}, 2},
        {"a cell reading itself through an area", {{{3, 1}, u"=SUM(A1:A5)"}, {{1, 1}, u"=4"}}, 1},
        {"through another sheet", {{{1, 2}, u"=Sheet2!A1+1"}, {{2, 1}, u"=B1*2"}}, 2},
        {"only the shape of an area", {{{3, 1}, u"=ROWS(A1:A5)"}}, 0},
        {"a function the engine lacks keeps its result", {{{1, 1}, u"=NOSUCH(B1)"}, {{1, 2}, u"=A1"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto make_book = [&] {
            model::Workbook book = model::Workbook::with_sheets(u"Book1", 2);
            (void)book.sheet(1).set_formula(1, 1, u"=Sheet1!B1", 555.0);
            for (const auto& [cell, text] : c.formulas)
                EXPECT_TRUE(book.sheet(0).set_formula(cell.row, cell.column, text, 555.0));
            return book;
        };
        model::Workbook found_in = make_book();
        Calculator finder(found_in);
        const RecalculationReport found = finder.find_cycles();
        EXPECT_EQ(found.evaluated, 0u);
        EXPECT_EQ(found.circular.size(), c.circular);
        EXPECT_EQ(sorted(finder.circular_cells()), sorted(found.circular));
        for (const auto& [cell, text] : c.formulas) // stored results stay
            EXPECT_EQ(number_at(found_in.sheet(0), cell.row, cell.column), 555);
        model::Workbook evaluated_in = make_book();
        Calculator evaluator(evaluated_in);
        EXPECT_EQ(sorted(evaluator.recalculate_all(0).circular), sorted(found.circular));
    }
}

TEST_F(CalculatorTest, a_formula_asking_only_where_an_area_holding_it_lies_is_no_cycle) {
    struct Case {
        std::u16string_view formula; // in A3
        double expected;
        bool circular;
    };
    const Case cases[] = {
        {u"=ROWS(A1:A5)", 5, false},
        {u"=COLUMNS(A1:C5)+ROW(A3)", 6, false},
        {u"=AREAS((A1:A5,B1))", 2, false},
        {u"=COLUMN()+ROW(A1:A5)", 2, false},
        // What the area holds is read: a cycle.
        {u"=ROWS(A1:A5)+SUM(A1:A5)", 0, true},
        {u"=ROWS(A1:A5+1)", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formula.begin(), c.formula.end()));
        formula(3, 1, c.formula);
        Calculator calculator(book);
        auto report = calculator.recalculate_all(0);
        EXPECT_EQ(report.circular.empty(), !c.circular);
        EXPECT_EQ(number_at(sheet, 3, 1), c.expected);
    }
}

TEST_F(CalculatorTest, evaluates_volatile_formulas_on_every_recalculation) {
    formula(1, 1, u"=NOW()");
    formula(1, 2, u"=A1+1");
    (void)sheet.set_number(9, 9, 1);
    Calculator calculator(book);
    (void)calculator.cells_changed(0, at(9, 9), 100);
    EXPECT_EQ(number_at(sheet, 1, 2), 101);
    (void)calculator.cells_changed(0, at(9, 9), 200);
    EXPECT_EQ(number_at(sheet, 1, 1), 200);
    EXPECT_EQ(number_at(sheet, 1, 2), 201);
}

TEST_F(CalculatorTest, keeps_stored_results_until_an_input_changes) {
    (void)sheet.set_number(1, 1, 1);
    ASSERT_TRUE(sheet.set_formula(1, 2, u"=A1*2", 555.0));     // a result as a file stored it
    ASSERT_TRUE(sheet.set_formula(1, 3, u"=NOSUCH(A1)", 7.0)); // a function the engine lacks
    ASSERT_TRUE(sheet.set_formula(1, 4, u"=", 8.0));           // tokens the reader did not decode
    // A sheet of another workbook, which is not open.
    ASSERT_TRUE(sheet.set_formula(1, 5, u"='[Other.xls]Data'!A1+A1", 9.0));
    Calculator calculator(book);
    EXPECT_EQ(number_at(sheet, 1, 2), 555);
    (void)sheet.set_number(1, 1, 3);
    (void)calculator.cells_changed(0, at(1, 1), 0);
    EXPECT_EQ(number_at(sheet, 1, 2), 6);
    EXPECT_EQ(number_at(sheet, 1, 3), 7);
    EXPECT_EQ(number_at(sheet, 1, 4), 8);
    EXPECT_EQ(number_at(sheet, 1, 5), 9);
    (void)calculator.recalculate_all(0);
    EXPECT_EQ(number_at(sheet, 1, 5), 9);
    // Entered now, the unknown function gives #NAME?.
    formula(2, 3, u"=NOSUCH(A1)");
    (void)calculator.cells_changed(0, at(2, 3), 0);
    EXPECT_EQ(sheet.cell(2, 3).formula->result, Scalar(ErrorCode::Name));
}

TEST_F(CalculatorTest, a_long_chain_needs_no_deep_recursion) {
    (void)sheet.set_number(1, 1, 0);
    for (int32_t row = 2; row <= 60000; ++row) {
        std::string text = "=A" + std::to_string(row - 1) + "+1";
        formula(row, 1, std::u16string(text.begin(), text.end()));
    }
    Calculator calculator(book);
    (void)sheet.set_number(1, 1, 1);
    auto report = calculator.cells_changed(0, at(1, 1), 0);
    EXPECT_EQ(report.evaluated, 59999u);
    EXPECT_EQ(number_at(sheet, 60000, 1), 60000);
}

} // namespace
} // namespace sheetserver::formula
