// A put of Range.Value recalculates what depends on the cells it changed, whether the book held
// formulas before the put or gets its first one from it.
#include "object_model_fixture.h"

#include <string>
#include <vector>

namespace sheetserver::automation::testing {
namespace {

struct PutStep {
    const char16_t* cells;
    const char16_t* typed; // put as text, as the library's buffer sends it
    const char16_t* read;  // a cell read after the put
    double expected;
};

struct RecalculationCase {
    const char* name;
    std::vector<PutStep> steps;
};

std::string narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end()); // the cases are ASCII
}

class PutRecalculation : public ObjectModelTest, public ::testing::WithParamInterface<RecalculationCase> {};

TEST_P(PutRecalculation, formulas_follow_the_cells_put) {
    for (const PutStep& step : GetParam().steps) {
        set_value(step.cells, Variant::text(step.typed));
        const std::string after = "after " + narrow(step.typed) + " into " + narrow(step.cells);
        Variant value = value_of(step.read);
        ASSERT_EQ(value.type(), VT_R8) << after;
        EXPECT_EQ(value.get().dblVal, step.expected) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Books, PutRecalculation,
    ::testing::Values(
        // Values first in a book without formulas, then a formula that reads them, then new values.
        RecalculationCase{
            "first_formula_after_values",
            {{u"A1:B2", u"2", u"A1", 2}, {u"C1", u"=A1+B2", u"C1", 4}, {u"A1:B2", u"5", u"C1", 10}}},
        // A formula overwritten by a value leaves a book without formulas; a later one still
        // reads what was put in between.
        RecalculationCase{"formula_replaced_then_another",
                          {{u"A1", u"3", u"A1", 3},
                           {u"B1", u"=A1*2", u"B1", 6},
                           {u"B1", u"1", u"B1", 1},
                           {u"A1", u"7", u"A1", 7},
                           {u"C1", u"=A1+B1", u"C1", 8}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectModelTest, a_put_recalculates_a_formula_on_another_sheet) {
    auto sheets = fetch(workbook.get(), dispid::Worksheets);
    auto second = fetch(sheets.get(), dispid::Item, {Variant::i2(2)});
    set_value(u"A1", Variant::text(u"=Sheet2!A1*10"));
    auto cell = fetch(second.get(), dispid::Range, {Variant::text(u"A1"), Variant::missing()});
    ASSERT_EQ(put(cell.get(), dispid::Value, Variant::text(u"4")).status, S_OK);
    Variant value = value_of(u"A1");
    ASSERT_EQ(value.type(), VT_R8);
    EXPECT_EQ(value.get().dblVal, 40);
}

} // namespace
} // namespace sheetserver::automation::testing
