// Range members other than Value: addresses, the last cell, borders with the inside lines,
// fills, sizes, alignment and orientation codes, merging.
#include "object_model_fixture.h"

#include <functional>

namespace sheetserver::automation::testing {
namespace {

using V = Variant;

struct AddressCase {
    const char16_t* range;
    std::function<std::vector<Variant>()> arguments;
    const char* expected;
};

class AddressTest : public ObjectModelTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, writes_the_reference_its_arguments_ask_for) {
    Outcome outcome = get(range(GetParam().range).get(), dispid::Address, GetParam().arguments());
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    EXPECT_EQ(outcome.text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AddressTest,
    ::testing::Values(
        AddressCase{u"B3:C4", [] { return std::vector<V>{}; }, "$B$3:$C$4"},
        AddressCase{u"f120", [] { return std::vector<V>(5, V::missing()); }, "$F$120"},
        // Empty variants are false: the library's way of asking for a plain relative address.
        AddressCase{u"$F$120",
                    [] {
                        return std::vector{V::empty(), V::empty(), V::i4(1), V::empty(), V::empty()};
                    },
                    "F120"},
        AddressCase{u"B3:C4",
                    [] {
                        return std::vector{V::boolean(true), V::boolean(false)};
                    },
                    "B$3:C$4"},
        AddressCase{u"B3",
                    [] {
                        return std::vector{V::i2(0), V::i2(1)};
                    },
                    "$B3"},
        AddressCase{u"B3:C4",
                    [] {
                        return std::vector{V::missing(), V::missing(), V::i4(-4150)};
                    },
                    "R3C2:R4C3"},
        AddressCase{u"B3:C4",
                    [] {
                        return std::vector{V::empty(), V::empty(), V::i4(-4150)};
                    },
                    "R[2]C[1]:R[3]C[2]"},
        AddressCase{u"A1",
                    [] {
                        return std::vector{V::empty(), V::boolean(true), V::i4(-4150)};
                    },
                    "RC1"},
        AddressCase{u"B3",
                    [] {
                        return std::vector{V::missing(), V::missing(), V::missing(), V::boolean(true)};
                    },
                    "[Book1]Sheet1!$B$3"},
        AddressCase{u"C:E", [] { return std::vector<V>{}; }, "$C:$E"},
        AddressCase{u"2:2",
                    [] {
                        return std::vector{V::missing(), V::missing(), V::i4(-4150)};
                    },
                    "R2"}));

TEST_F(ObjectModelTest, last_cell_is_the_last_used_row_and_column) {
    auto last_cell = [&] {
        auto cell = fetch(application.get(), dispid::ActiveCell);
        Outcome found = call(cell.get(), dispid::SpecialCells, {V::i4(11), V::missing()});
        EXPECT_EQ(found.status, S_OK) << found.description;
        return get(found.object(), dispid::Address,
                   {V::empty(), V::empty(), V::i4(1), V::empty(), V::empty()})
            .text();
    };
    EXPECT_EQ(last_cell(), "A1");
    set_value(u"D7", V::r8(1));
    EXPECT_EQ(last_cell(), "D7");
    // A format counts as use, and the row and the column are taken apart.
    ASSERT_EQ(put(fetch(range(u"F2").get(), dispid::Interior).get(), dispid::ColorIndex, V::i4(3)).status,
              S_OK);
    EXPECT_EQ(last_cell(), "F7");
}

TEST_F(ObjectModelTest, inside_lines_go_between_the_cells_and_edges_around_them) {
    // Inside horizontal (12) of B2:D4: the rows share lines, the outer edges stay bare.
    ASSERT_EQ(put(border(u"B2:D4", 12).get(), dispid::LineStyle, V::i4(1)).status, S_OK);
    struct Expect {
        const char16_t* cells;
        LONG index;
        LONG style;
    };
    const Expect horizontal[] = {{u"B2:D3", 9, 1},     {u"B3:D4", 8, 1},     {u"B2:D2", 8, -4142},
                                 {u"B4:D4", 9, -4142}, {u"B2:B4", 7, -4142}, {u"A3", 10, -4142}};
    for (const Expect& e : horizontal)
        EXPECT_EQ(int_of(border(e.cells, e.index).get(), dispid::LineStyle), e.style)
            << oleauto::utf8_from_u16(e.cells) << " border " << e.index;

    ASSERT_EQ(put(border(u"B2:D4", 11).get(), dispid::LineStyle, V::i4(-4115)).status, S_OK);
    EXPECT_EQ(int_of(border(u"B2:C4", 10).get(), dispid::LineStyle), -4115);
    EXPECT_EQ(int_of(border(u"C2:D4", 7).get(), dispid::LineStyle), -4115);
    EXPECT_EQ(int_of(border(u"D2:D4", 10).get(), dispid::LineStyle), -4142);

    // The library's order: weight, colour, line style; a weight alone draws a continuous line.
    auto bottom = border(u"B6:C6", 9);
    ASSERT_EQ(put(bottom.get(), dispid::Weight, V::i4(-4138)).status, S_OK);
    EXPECT_EQ(int_of(bottom.get(), dispid::LineStyle), 1);
    ASSERT_EQ(put(bottom.get(), dispid::ColorIndex, V::i4(3)).status, S_OK);
    EXPECT_EQ(int_of(bottom.get(), dispid::ColorIndex), 3);
    EXPECT_EQ(int_of(bottom.get(), dispid::Weight), -4138);
    ASSERT_EQ(put(bottom.get(), dispid::LineStyle, V::i4(-4142)).status, S_OK);
    EXPECT_EQ(int_of(bottom.get(), dispid::ColorIndex), -4142);
    EXPECT_EQ(put(bottom.get(), dispid::LineStyle, V::i4(3)).status, DISP_E_EXCEPTION);
}

TEST_F(ObjectModelTest, inside_lines_of_a_single_cell_change_nothing) {
    ASSERT_EQ(put(border(u"C3", 11).get(), dispid::LineStyle, V::i4(1)).status, S_OK);
    for (LONG index : {7, 8, 9, 10})
        EXPECT_EQ(int_of(border(u"C3", index).get(), dispid::LineStyle), -4142) << index;
}

TEST_F(ObjectModelTest, fill_by_colour_and_by_palette_index) {
    auto interior = fetch(range(u"A1:B2").get(), dispid::Interior);
    struct FillCase {
        DISPID member;
        Variant value;
        LONG colour_index;
        double colour;
    };
    const FillCase cases[] = {
        {dispid::Color, V::i4(0x0000FF), 3, double(0x0000FF)},       // pure red: palette entry 3
        {dispid::Color, V::i4(0x123456), -9999, double(0x123456)},   // kept exactly
        {dispid::ColorIndex, V::i4(5), 5, double(0xFF0000)},         // blue
        {dispid::ColorIndex, V::i4(-4142), -4142, double(0xFFFFFF)}, // no fill reads as white
        {dispid::ColorIndex, V::i4(-4105), -4142, double(0xFFFFFF)}, // automatic is no fill
    };
    for (const FillCase& c : cases) {
        ASSERT_EQ(put(interior.get(), c.member, c.value).status, S_OK);
        if (c.colour_index != -9999) {
            EXPECT_EQ(int_of(interior.get(), dispid::ColorIndex), c.colour_index);
        }
        Outcome colour = get(interior.get(), dispid::Color);
        ASSERT_EQ(colour.result.type(), VT_R8);
        EXPECT_EQ(colour.result.get().dblVal, c.colour);
    }
    EXPECT_EQ(put(interior.get(), dispid::ColorIndex, V::i4(57)).status, DISP_E_EXCEPTION);
    EXPECT_EQ(put(interior.get(), dispid::Color, V::i4(0x1000000)).status, DISP_E_EXCEPTION);
    // Cells that differ read as null.
    ASSERT_EQ(put(fetch(range(u"A1").get(), dispid::Interior).get(), dispid::ColorIndex, V::i4(6)).status,
              S_OK);
    EXPECT_EQ(get(interior.get(), dispid::ColorIndex).result.type(), VT_NULL);
}

struct CodeCase {
    DISPID member;
    LONG put;
    LONG read_back;
};

class FormatCodesTest : public ObjectModelTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(FormatCodesTest, codes_read_back) {
    auto cells = range(u"B2:C3");
    Outcome outcome = put(cells.get(), GetParam().member, V::i4(GetParam().put));
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    EXPECT_EQ(int_of(cells.get(), GetParam().member), GetParam().read_back);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FormatCodesTest,
    ::testing::Values(
        CodeCase{dispid::HorizontalAlignment, 1, 1}, CodeCase{dispid::HorizontalAlignment, -4131, -4131},
        CodeCase{dispid::HorizontalAlignment, -4108, -4108},
        CodeCase{dispid::HorizontalAlignment, -4152, -4152}, CodeCase{dispid::HorizontalAlignment, 5, 5},
        CodeCase{dispid::HorizontalAlignment, -4130, -4130}, CodeCase{dispid::HorizontalAlignment, 7, 7},
        CodeCase{dispid::HorizontalAlignment, -4117, -4117},
        CodeCase{dispid::VerticalAlignment, -4160, -4160}, CodeCase{dispid::VerticalAlignment, -4108, -4108},
        CodeCase{dispid::VerticalAlignment, -4107, -4107}, CodeCase{dispid::VerticalAlignment, -4130, -4130},
        CodeCase{dispid::VerticalAlignment, -4117, -4117}, CodeCase{dispid::Orientation, 45, 45},
        CodeCase{dispid::Orientation, -90, -90}, CodeCase{dispid::Orientation, 90, 90},
        CodeCase{dispid::Orientation, -4171, 90}, CodeCase{dispid::Orientation, -4170, -90},
        CodeCase{dispid::Orientation, -4128, 0}, CodeCase{dispid::Orientation, -4166, -4166}));

TEST_F(ObjectModelTest, orientation_outside_the_quarter_turns_is_refused) {
    for (LONG code : {91, -91, -4167})
        EXPECT_EQ(put(range(u"A1").get(), dispid::Orientation, V::i4(code)).status, DISP_E_EXCEPTION) << code;
}

TEST_F(ObjectModelTest, widths_and_heights_apply_to_whole_columns_and_rows) {
    ASSERT_EQ(put(range(u"C1").get(), dispid::ColumnWidth, V::i4(15)).status, S_OK);
    Outcome width = get(range(u"C40").get(), dispid::ColumnWidth);
    ASSERT_EQ(width.result.type(), VT_R8);
    EXPECT_EQ(width.result.get().dblVal, 15.0);
    EXPECT_EQ(get(range(u"B1:C1").get(), dispid::ColumnWidth).result.type(), VT_NULL);
    ASSERT_EQ(put(range(u"A12").get(), dispid::RowHeight, V::i4(30)).status, S_OK);
    EXPECT_EQ(get(range(u"Z12").get(), dispid::RowHeight).result.get().dblVal, 30.0);
    EXPECT_EQ(put(range(u"A12").get(), dispid::RowHeight, V::r8(409.6)).status, DISP_E_EXCEPTION);
    EXPECT_EQ(put(range(u"A12").get(), dispid::RowHeight, V::r8(409.5)).status, S_OK);
}

TEST_F(ObjectModelTest, flags_take_the_short_integers_the_library_sends) {
    auto cells = range(u"A1:B1");
    for (DISPID member : {dispid::WrapText, dispid::ShrinkToFit}) {
        ASSERT_EQ(put(cells.get(), member, V::i2(1)).status, S_OK);
        EXPECT_EQ(get(cells.get(), member).result.get().boolVal, VARIANT_TRUE);
        ASSERT_EQ(put(cells.get(), member, V::i2(0)).status, S_OK);
        EXPECT_EQ(get(cells.get(), member).result.get().boolVal, VARIANT_FALSE);
    }
    EXPECT_EQ(put(cells.get(), dispid::AddIndent, V::i2(1)).status, S_OK);
}

TEST_F(ObjectModelTest, merging_keeps_the_top_left_value) {
    set_value(u"B2", V::text(u"kept"));
    set_value(u"C3", V::text(u"dropped"));
    ASSERT_EQ(put(range(u"B2:C3").get(), dispid::MergeCells, V::i2(1)).status, S_OK);
    EXPECT_EQ(get(range(u"C2").get(), dispid::MergeCells).result.get().boolVal, VARIANT_TRUE);
    EXPECT_EQ(get(range(u"D2").get(), dispid::MergeCells).result.get().boolVal, VARIANT_FALSE);
    EXPECT_EQ(oleauto::utf8_from_bstr(value_of(u"B2").get().bstrVal), "kept");
    EXPECT_EQ(value_of(u"C3").type(), VT_EMPTY);
    ASSERT_EQ(put(range(u"C3").get(), dispid::MergeCells, V::i2(0)).status, S_OK);
    EXPECT_EQ(get(range(u"B2").get(), dispid::MergeCells).result.get().boolVal, VARIANT_FALSE);
}

TEST_F(ObjectModelTest, range_takes_references_in_every_form) {
    struct ReferenceCase {
        Variant first;
        Variant second;
        HRESULT status;
        const char* address;
    };
    const ReferenceCase cases[] = {
        {V::text(u"A1"), V::text(u"C3"), S_OK, "$A$1:$C$3"},
        {V::text(u"$c$3"), V::text(u"a1"), S_OK, "$A$1:$C$3"},
        {V::text(u"B2:C3"), V::missing(), S_OK, "$B$2:$C$3"},
        {V::empty(), V::text(u"B2"), S_OK, "$B$2"},
        {V::text(u"A1"), V::text(u""), S_OK, "$A$1"},
        {V::text(u"B2:C3"), V::text(u"E1"), S_OK, "$B$1:$E$3"},
        {V::object(range(u"B2").get()), V::object(range(u"D5").get()), S_OK, "$B$2:$D$5"},
        {V::text(u"A1:"), V::empty(), DISP_E_EXCEPTION, ""},
        {V::text(u"C:E1"), V::missing(), DISP_E_EXCEPTION, ""},
        {V::text(u"1"), V::text(u"1"), DISP_E_EXCEPTION, ""}, // a column width put on an empty column text
        {V::text(u"A"), V::text(u"A"), DISP_E_EXCEPTION, ""}, // a row height put on an empty row text
        {V::text(u"C51"), V::text(u"C51"), S_OK, "$C$51"},
        {V::object(application.get()), V::missing(), DISP_E_TYPEMISMATCH, ""},
    };
    for (const ReferenceCase& c : cases) {
        Outcome outcome = get(sheet.get(), dispid::Range, {c.first, c.second});
        ASSERT_EQ(outcome.status, c.status) << c.address << " " << outcome.description;
        if (c.status == S_OK) {
            EXPECT_EQ(get(outcome.object(), dispid::Address).text(), c.address);
        }
    }
}

} // namespace
} // namespace sheetserver::automation::testing
