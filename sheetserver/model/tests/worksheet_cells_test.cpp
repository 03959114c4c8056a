#include "model/worksheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace sheetserver::model;

namespace {

void expect_ok(const Status& status) {
    ASSERT_TRUE(status) << status.error().message;
}

} // namespace

TEST(CellStore, holds_every_kind_of_value_anywhere_in_the_grid) {
    Worksheet sheet(u"Sheet1");
    const CellAddress corners[] = {{1, 1}, {1, 256}, {65536, 1}, {65536, 256}, {32768, 128}};
    const CellValue values[] = {
        42.5,
        Text{u"Итого"},
        Text{u"rich", {{0, 1}, {2, 3}}},
        true,
        ErrorCode::DivideByZero,
        Formula{u"=A1*2", 85.0},
        Formula{u"=B1&\"x\"", std::u16string(u"yx")},
        Text{std::u16string(k_max_text_length, u'x')},
    };
    for (const CellAddress& at : corners) {
        for (const CellValue& value : values) {
            expect_ok(sheet.set_value(at.row, at.column, value));
            EXPECT_EQ(sheet.value(at.row, at.column), value)
                << "row " << at.row << " column " << at.column << " kind " << int(kind_of(value));
        }
    }
    EXPECT_EQ(sheet.stored_cell_count(), std::size(corners));
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{65536, 256}));
    // Neighbours of stored cells read as empty.
    EXPECT_TRUE(is_empty(sheet.value(2, 1)));
    EXPECT_TRUE(is_empty(sheet.value(65535, 256)));
    EXPECT_TRUE(is_empty(sheet.value(1, 2)));
}

TEST(CellStore, refuses_cells_outside_the_grid_and_bad_values_without_changing_anything) {
    Worksheet sheet(u"Sheet1");
    expect_ok(sheet.set_number(3, 3, 1.0));
    const std::pair<int32_t, int32_t> outside[] = {{0, 1}, {1, 0}, {65537, 1}, {1, 257}, {-1, -1}};
    for (const auto& [row, column] : outside) {
        EXPECT_FALSE(sheet.set_number(row, column, 1.0)) << row << "," << column;
        EXPECT_FALSE(sheet.set_text(row, column, u"x")) << row << "," << column;
        EXPECT_FALSE(sheet.set_style(row, column, 1)) << row << "," << column;
        EXPECT_TRUE(is_empty(sheet.value(row, column)));
    }
    EXPECT_FALSE(sheet.set_text(3, 3, std::u16string(k_max_text_length + 1, u'x')));
    EXPECT_FALSE(sheet.set_number(3, 3, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(sheet.set_number(3, 3, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(sheet.set_formula(3, 3, u"SUM(A1)", Empty{})) << "a formula starts with =";
    EXPECT_FALSE(sheet.set_formula(3, 3, u"=" + std::u16string(k_max_formula_length, u'1'), Empty{}));
    EXPECT_FALSE(sheet.set_error(3, 3, ErrorCode(0x01)));
    EXPECT_FALSE(sheet.set_value(3, 3, Text{u"ab", {{1, 0}, {1, 2}}})) << "runs out of order";
    EXPECT_FALSE(sheet.set_value(3, 3, Text{u"ab", {{5, 0}}})) << "run past the text";
    EXPECT_EQ(sheet.value(3, 3), CellValue(1.0));
    EXPECT_EQ(sheet.stored_cell_count(), 1u);
}

TEST(CellStore, overwriting_and_clearing_keeps_the_right_cells_and_the_used_area) {
    Worksheet sheet(u"Sheet1");
    // Fill out of order so that inserts land before, between and after stored cells.
    for (int32_t column : {5, 1, 3, 256, 2, 4})
        expect_ok(sheet.set_text(10, column, u"c" + to_u16(std::to_string(column))));
    std::vector<int32_t> seen;
    sheet.for_each_cell_in_row(10, [&](const CellView& cell) {
        seen.push_back(cell.column);
        EXPECT_EQ(cell.text, u"c" + to_u16(std::to_string(cell.column)));
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 256}));
    // A window of the row's columns, as a reader of a range asks for it.
    const struct {
        int32_t row, first, last;
        std::vector<int32_t> columns;
    } k_windows[] = {{10, 1, 256, {1, 2, 3, 4, 5, 256}},
                     {10, 2, 4, {2, 3, 4}},
                     {10, 6, 255, {}},
                     {10, 5, 300, {5, 256}},
                     {9, 1, 256, {}},
                     {0, 1, 256, {}},
                     {70000, 1, 256, {}}};
    std::vector<CellView> views;
    for (const auto& window : k_windows) {
        sheet.cells_in_row(window.row, window.first, window.last, views);
        std::vector<int32_t> columns;
        for (const CellView& view : views) {
            columns.push_back(view.column);
            EXPECT_EQ(view.row, window.row);
            EXPECT_EQ(view.text, u"c" + to_u16(std::to_string(view.column)));
        }
        EXPECT_EQ(columns, window.columns) << window.row << ": " << window.first << " to " << window.last;
    }

    expect_ok(sheet.set_number(10, 3, 7.0)); // text replaced by a number
    EXPECT_EQ(sheet.value(10, 3), CellValue(7.0));
    expect_ok(sheet.set_style(20, 1, 5)); // a format alone counts for the used area
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{20, 256}));

    expect_ok(sheet.clear_contents(*parse_range("IV:IV")));
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{20, 5}));
    expect_ok(sheet.clear_contents(*parse_range("A20")));
    EXPECT_EQ(sheet.style(20, 1), 5u) << "clearing contents keeps the format";
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{20, 5}));
    expect_ok(sheet.clear(*parse_range("A20")));
    EXPECT_EQ(sheet.style(20, 1), 0u);
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{10, 5}));
    expect_ok(sheet.clear(*parse_range("B10:D10")));
    EXPECT_EQ(sheet.stored_cell_count(), 2u);
    EXPECT_EQ(sheet.value(10, 5), CellValue(Text{u"c5"}));
    expect_ok(sheet.set_value(10, 1, Empty{}));
    expect_ok(sheet.set_value(10, 5, Empty{}));
    EXPECT_EQ(sheet.stored_cell_count(), 0u);
    EXPECT_FALSE(sheet.used_range());
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{1, 1}));
}

// Random writes and clears against a plain map of what each cell should hold; texts are rewritten
// often enough that the text pool compacts.
TEST(CellStore, agrees_with_a_simple_model_under_random_churn) {
    Worksheet sheet(u"Sheet1");
    std::map<std::pair<int32_t, int32_t>, std::u16string> expected;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int32_t> row(1, 300), column(1, 40), action(0, 9);
    const std::u16string long_text(3000, u'z');
    for (int step = 0; step < 60000; ++step) {
        int32_t r = row(random), c = column(random);
        int a = action(random);
        if (a < 7) {
            std::u16string text = (a == 0 ? long_text : u"v") + to_u16(std::to_string(step));
            expect_ok(sheet.set_text(r, c, text));
            expected[{r, c}] = text;
        } else if (a < 9) {
            expect_ok(sheet.set_value(r, c, Empty{}));
            expected.erase({r, c});
        } else {
            CellRange block = make_range({r, c}, {r + 3, c + 2});
            expect_ok(sheet.clear_contents(block));
            std::erase_if(expected, [&](const auto& entry) {
                return block.contains({entry.first.first, entry.first.second});
            });
        }
    }
    ASSERT_EQ(sheet.stored_cell_count(), expected.size());
    for (const auto& [at, text] : expected)
        ASSERT_EQ(sheet.cell(at.first, at.second).text, text) << at.first << "," << at.second;
    size_t visited = 0;
    sheet.for_each_cell([&](const CellView& cell) {
        ++visited;
        EXPECT_EQ(cell.kind, CellKind::Text);
    });
    EXPECT_EQ(visited, expected.size());
    EXPECT_LT(sheet.memory_used(), size_t(20) << 20) << "garbage texts must be reclaimed";
}

// Whether any formula is left, as the sheet tells it without a pass, against a count kept here,
// through formulas stored, overwritten, cleared one by one and in blocks.
TEST(CellStore, knows_whether_it_holds_formulas_through_churn) {
    Worksheet sheet(u"Sheet1");
    std::map<std::pair<int32_t, int32_t>, bool> formula_at;
    std::mt19937 random(777);
    // A few cells, so that the sheet is often left without formulas and gets them back.
    std::uniform_int_distribution<int32_t> row(1, 4), column(1, 3), action(0, 9);
    EXPECT_FALSE(sheet.holds_formulas());
    int without = 0;
    for (int step = 0; step < 20000; ++step) {
        int32_t r = row(random), c = column(random);
        int a = action(random);
        if (a < 3) {
            expect_ok(sheet.set_value(r, c, Formula{u"=A1+1", 1.0}));
            formula_at[{r, c}] = true;
        } else if (a < 6) {
            expect_ok(sheet.set_number(r, c, step));
            formula_at[{r, c}] = false;
        } else if (a < 9) {
            expect_ok(sheet.set_value(r, c, Empty{}));
            formula_at.erase({r, c});
        } else {
            CellRange block = make_range({r, c}, {r + 1, c + 1});
            expect_ok(sheet.clear_contents(block));
            std::erase_if(formula_at, [&](const auto& entry) {
                return block.contains({entry.first.first, entry.first.second});
            });
        }
        const bool any =
            std::any_of(formula_at.begin(), formula_at.end(), [](const auto& e) { return e.second; });
        ASSERT_EQ(sheet.holds_formulas(), any) << "step " << step;
        without += any ? 0 : 1;
    }
    EXPECT_GT(without, 500) << "the churn should empty the sheet of formulas often";
}

TEST(CellStore, a5000_by26_block_stays_compact) {
    Worksheet sheet(u"Sheet1");
    for (int32_t r = 1; r <= 5000; ++r)
        for (int32_t c = 1; c <= 26; ++c)
            expect_ok(c % 2 ? sheet.set_number(r, c, r * 100.0 + c) : sheet.set_text(r, c, u"text"));
    EXPECT_EQ(sheet.stored_cell_count(), 130000u);
    EXPECT_EQ(sheet.used_last_cell(), (CellAddress{5000, 26}));
    EXPECT_EQ(sheet.value(4999, 25), CellValue(499925.0));
    // 16-byte slots, row slack and the text characters: well under 40 bytes a cell.
    EXPECT_LT(sheet.memory_used(), 130000u * 40);
}
