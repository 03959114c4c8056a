// Array formulas in the calculator: one formula over a range, evaluated once as arrays, each cell
// taking its element; recalculated as one when what it reads changes; cycles through them found.

#include "formula/calculator.h"
#include "formula/value.h"

#include <gtest/gtest.h>

namespace sheetserver::formula {
namespace {

using model::ErrorCode;

model::CellRange range_of(std::u16string_view text) {
    return *model::parse_range(text);
}

class ArrayFormulaTest : public ::testing::Test {
  protected:
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 1);
    model::Worksheet& sheet = book.sheet(0);

    void SetUp() override { fill(sheet); }

    // A1:A5 = 1..5, B1:B5 = "Y", "N", "Y", "Y", "N"
    static void fill(model::Worksheet& sheet) {
        for (int32_t row = 1; row <= 5; ++row) {
            ASSERT_TRUE(sheet.set_number(row, 1, row));
            ASSERT_TRUE(sheet.set_text(row, 2, row == 2 || row == 5 ? u"N" : u"Y"));
        }
    }

    Scalar result_at(std::u16string_view cell) {
        const model::CellRange at = range_of(cell);
        const model::CellView view = sheet.cell(at.first.row, at.first.column);
        return view.formula ? view.formula->result : Scalar{std::u16string(u"not a formula")};
    }
};

struct ArrayCase {
    std::u16string_view range;
    std::u16string_view formula;
    std::vector<Scalar> expected; // the range's cells, row by row
};

TEST_F(ArrayFormulaTest, each_cell_of_the_range_takes_its_element) {
    const ArrayCase cases[] = {
        {u"D1", u"=SUM(IF(B1:B5=\"Y\",A1:A5))", {8.0}},
        {u"D1", u"=SUM(A1:A5*(B1:B5=\"N\"))", {7.0}},
        {u"D1:D3", u"=A1:A3*10", {10.0, 20.0, 30.0}},
        // Past the array's size: #N/A; a single row repeats down the range.
        {u"D1:D4", u"={1;2;3}", {1.0, 2.0, 3.0, ErrorCode::NotAvailable}},
        {u"D1:E2", u"={1,2}", {1.0, 2.0, 1.0, 2.0}},
        {u"D1:H1", u"=TRANSPOSE(A1:A5)", {1.0, 2.0, 3.0, 4.0, 5.0}},
        {u"D1:D2", u"=IF(B1:B2=\"Y\",\"yes\",\"no\")", {std::u16string(u"yes"), std::u16string(u"no")}},
        // A single cell read by every cell of the range.
        {u"D1:D2", u"=A5", {5.0, 5.0}},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(std::string(c.formula.begin(), c.formula.end()));
        model::Workbook fresh = model::Workbook::with_sheets(u"Book1", 1);
        fill(fresh.sheet(0));
        ASSERT_TRUE(fresh.sheet(0).set_array_formula(range_of(c.range), c.formula));
        Calculator calculator(fresh);
        EXPECT_EQ(calculator.formula_count(), 1u);
        auto report = calculator.recalculate_all(0);
        EXPECT_EQ(report.evaluated, 1u);
        const model::CellRange range = range_of(c.range);
        size_t i = 0;
        for (int32_t row = range.first.row; row <= range.last.row; ++row)
            for (int32_t column = range.first.column; column <= range.last.column; ++column, ++i) {
                const model::CellView view = fresh.sheet(0).cell(row, column);
                ASSERT_TRUE(view.formula);
                EXPECT_EQ(view.formula->result, c.expected[i]) << "cell " << row << "," << column;
            }
    }
}

TEST_F(ArrayFormulaTest, a_change_of_what_it_reads_recalculates_the_whole_range_once) {
    ASSERT_TRUE(sheet.set_array_formula(range_of(u"D1:D3"), u"=A1:A3*10"));
    ASSERT_TRUE(sheet.set_formula(1, 6, u"=SUM(D1:D3)", model::Empty{})); // F1 reads the array
    Calculator calculator(book);
    (void)calculator.recalculate_all(0);
    EXPECT_EQ(result_at(u"F1"), Scalar{60.0});
    ASSERT_TRUE(sheet.set_number(3, 1, 7));
    auto report = calculator.cells_changed(0, range_of(u"A3"), 0);
    EXPECT_EQ(report.evaluated, 2u); // the array once, then F1
    EXPECT_EQ(result_at(u"D3"), Scalar{70.0});
    EXPECT_EQ(result_at(u"F1"), Scalar{100.0});
    // A cell the array does not read changes nothing.
    ASSERT_TRUE(sheet.set_number(5, 1, 50));
    EXPECT_EQ(calculator.cells_changed(0, range_of(u"A5"), 0).evaluated, 0u);
}

TEST_F(ArrayFormulaTest, an_array_that_reads_itself_is_a_cycle_reported_once_and_remembered) {
    ASSERT_TRUE(sheet.set_array_formula(range_of(u"D1:D2"), u"=D1:D2+A1:A2"));
    Calculator calculator(book);
    auto report = calculator.recalculate_all(0);
    ASSERT_EQ(report.circular.size(), 1u);
    EXPECT_EQ(report.circular[0], (CellKey{0, {1, 4}}));
    EXPECT_EQ(result_at(u"D2"), Scalar{0.0});
    EXPECT_EQ(calculator.circular_cells().size(), 1u);
    // The cycle broken, nothing is circular any more.
    ASSERT_TRUE(sheet.set_array_formula(range_of(u"D1:D2"), u"=A1:A2+1"));
    report = calculator.cells_changed(0, range_of(u"D1:D2"), 0);
    EXPECT_TRUE(report.circular.empty());
    EXPECT_TRUE(calculator.circular_cells().empty());
    EXPECT_EQ(result_at(u"D2"), Scalar{3.0});
}

TEST_F(ArrayFormulaTest, the_sheet_refuses_to_change_part_of_an_array) {
    ASSERT_TRUE(sheet.set_array_formula(range_of(u"D1:D3"), u"=A1:A3"));
    EXPECT_FALSE(sheet.set_array_formula(range_of(u"D2:D4"), u"=1"));
    EXPECT_FALSE(sheet.mark_array_formula(range_of(u"C3:D3")));
    EXPECT_EQ(sheet.array_formula_at({2, 4}), range_of(u"D1:D3"));
    EXPECT_EQ(sheet.array_formula_at({4, 4}), std::nullopt);
    // Covering the whole array replaces it.
    ASSERT_TRUE(sheet.set_array_formula(range_of(u"D1:E3"), u"=A1:B3"));
    EXPECT_EQ(sheet.array_formulas().size(), 1u);
    sheet.unmark_array_formulas(range_of(u"E3"));
    EXPECT_TRUE(sheet.array_formulas().empty());
}

} // namespace
} // namespace sheetserver::formula
