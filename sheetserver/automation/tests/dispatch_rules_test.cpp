// How every kind of object answers calls it cannot carry out: the wrong kind of invocation, the
// wrong number or type of arguments, a bad index; and how names and references are taken.
#include "object_model_fixture.h"

#include <automation/object_kind.h>

#include <functional>

namespace sheetserver::automation::testing {
namespace {

struct RuleCase {
    const char* name;
    ObjectKind target;
    DISPID member;
    WORD kind;
    std::function<std::vector<Variant>()> arguments;
    HRESULT expected;
};

std::vector<Variant> none() {
    return {};
}

class DispatchRules : public ObjectModelTest, public ::testing::WithParamInterface<RuleCase> {
  protected:
    oleauto::RefPtr<IDispatch> target(ObjectKind which) {
        switch (which) {
        case ObjectKind::Application:
            return application;
        case ObjectKind::Workbooks:
            return workbooks;
        case ObjectKind::Workbook:
            return workbook;
        case ObjectKind::Worksheets:
            return fetch(workbook.get(), dispid::Worksheets);
        case ObjectKind::Worksheet:
            return sheet;
        case ObjectKind::Range:
            return range(u"B2:C3");
        case ObjectKind::Borders:
            return fetch(range(u"B2:C3").get(), dispid::Borders);
        case ObjectKind::Border:
            return border(u"B2:C3", 9);
        case ObjectKind::Interior:
            return fetch(range(u"B2:C3").get(), dispid::Interior);
        case ObjectKind::PageSetup:
            return fetch(sheet.get(), dispid::PageSetup);
        case ObjectKind::Window:
            return fetch(application.get(), dispid::ActiveWindow);
        case ObjectKind::VPageBreaks:
            return fetch(sheet.get(), dispid::VPageBreaks);
        case ObjectKind::VPageBreak:
            break; // no case calls one page break: the sheet of the fixture has none
        }
        return {};
    }
};

TEST_P(DispatchRules, answers_with_the_matching_status) {
    const RuleCase& c = GetParam();
    auto object = target(c.target);
    ASSERT_TRUE(object);
    Outcome outcome = invoke(object.get(), c.member, c.kind, c.arguments());
    EXPECT_EQ(outcome.status, c.expected) << std::hex << "got 0x" << outcome.status << " expected 0x"
                                          << c.expected << " " << outcome.description;
    if (outcome.status != S_OK) {
        EXPECT_EQ(outcome.result.type(), VT_EMPTY) << "a failed call leaves no result";
    }
}

using V = Variant;
constexpr WORD k_get = DISPATCH_PROPERTYGET, k_put = DISPATCH_PROPERTYPUT, k_method = DISPATCH_METHOD;

INSTANTIATE_TEST_SUITE_P(
    Members, DispatchRules,
    ::testing::Values(
        RuleCase{"workbooks_get", ObjectKind::Application, dispid::Workbooks, k_get, none, S_OK},
        RuleCase{"workbooks_as_method", ObjectKind::Application, dispid::Workbooks, k_method, none,
                 DISP_E_MEMBERNOTFOUND},
        RuleCase{"workbooks_put", ObjectKind::Application, dispid::Workbooks, k_put,
                 [] { return std::vector{V::i4(1)}; }, DISP_E_MEMBERNOTFOUND},
        RuleCase{"workbooks_with_argument", ObjectKind::Application, dispid::Workbooks, k_get,
                 [] { return std::vector{V::i4(1)}; }, DISP_E_BADPARAMCOUNT},
        RuleCase{"unknown_member", ObjectKind::Application, 0x7777, k_get, none, DISP_E_MEMBERNOTFOUND},
        RuleCase{"visible_put_text", ObjectKind::Application, dispid::Visible, k_put,
                 [] { return std::vector{V::text(u"maybe")}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"add_two_arguments", ObjectKind::Workbooks, dispid::Add, k_method,
                 [] {
                     return std::vector{V::missing(), V::missing()};
                 },
                 DISP_E_BADPARAMCOUNT},
        RuleCase{"open_no_arguments", ObjectKind::Workbooks, dispid::Open, k_method, none,
                 DISP_E_BADPARAMCOUNT},
        RuleCase{"open_filename_omitted", ObjectKind::Workbooks, dispid::Open, k_method,
                 [] { return std::vector{V::missing()}; }, DISP_E_PARAMNOTOPTIONAL},
        RuleCase{"open_filename_number", ObjectKind::Workbooks, dispid::Open, k_method,
                 [] { return std::vector{V::i4(3)}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"open_sixteen_arguments", ObjectKind::Workbooks, dispid::Open, k_method,
                 [] { return std::vector<V>(16, V::missing()); }, DISP_E_BADPARAMCOUNT},
        RuleCase{"save_as_twelve_is_fine_thirteen_not", ObjectKind::Workbook, dispid::SaveAs, k_method,
                 [] { return std::vector<V>(13, V::missing()); }, DISP_E_BADPARAMCOUNT},
        RuleCase{"close_four_arguments", ObjectKind::Workbook, dispid::Close, k_method,
                 [] { return std::vector<V>(4, V::missing()); }, DISP_E_BADPARAMCOUNT},
        RuleCase{"item_by_short", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::i2(3)}; }, S_OK},
        RuleCase{"item_by_long", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::i4(1)}; }, S_OK},
        RuleCase{"item_by_name_any_case", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::text(u"sHEET2")}; }, S_OK},
        RuleCase{"item_zero", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::i2(0)}; }, DISP_E_BADINDEX},
        RuleCase{"item_past_the_end", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::i2(4)}; }, DISP_E_BADINDEX},
        RuleCase{"item_unknown_name", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::text(u"Sheet9")}; }, DISP_E_BADINDEX},
        RuleCase{"item_omitted", ObjectKind::Worksheets, dispid::Item, k_get,
                 [] { return std::vector{V::missing()}; }, DISP_E_PARAMNOTOPTIONAL},
        RuleCase{"item_without_index", ObjectKind::Worksheets, dispid::Item, k_get, none,
                 DISP_E_BADPARAMCOUNT},
        RuleCase{"range_number", ObjectKind::Worksheet, dispid::Range, k_get,
                 [] {
                     return std::vector{V::i4(5), V::missing()};
                 },
                 DISP_E_TYPEMISMATCH},
        RuleCase{"range_no_arguments", ObjectKind::Worksheet, dispid::Range, k_get, none,
                 DISP_E_BADPARAMCOUNT},
        RuleCase{"range_as_method", ObjectKind::Worksheet, dispid::Range, k_method,
                 [] { return std::vector{V::text(u"A1"), V::missing()}; }, DISP_E_MEMBERNOTFOUND},
        RuleCase{"print_out_nine_is_fine_ten_not", ObjectKind::Worksheet, dispid::PrintOut, k_method,
                 [] { return std::vector<V>(10, V::missing()); }, DISP_E_BADPARAMCOUNT},
        RuleCase{"address_six_arguments", ObjectKind::Range, dispid::Address, k_get,
                 [] { return std::vector<V>(6, V::missing()); }, DISP_E_BADPARAMCOUNT},
        RuleCase{"address_style_text", ObjectKind::Range, dispid::Address, k_get,
                 [] { return std::vector{V::empty(), V::empty(), V::text(u"A1")}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"special_cells_without_type", ObjectKind::Range, dispid::SpecialCells, k_method, none,
                 DISP_E_BADPARAMCOUNT},
        RuleCase{"special_cells_type_omitted", ObjectKind::Range, dispid::SpecialCells, k_method,
                 [] { return std::vector{V::missing()}; }, DISP_E_PARAMNOTOPTIONAL},
        RuleCase{"column_width_text", ObjectKind::Range, dispid::ColumnWidth, k_put,
                 [] { return std::vector{V::text(u"wide")}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"column_width_numeric_text", ObjectKind::Range, dispid::ColumnWidth, k_put,
                 [] { return std::vector{V::text(u"12.5")}; }, S_OK},
        RuleCase{"wrap_text_short", ObjectKind::Range, dispid::WrapText, k_put,
                 [] { return std::vector{V::i2(1)}; }, S_OK},
        RuleCase{"merge_cells_object", ObjectKind::Range, dispid::MergeCells, k_put,
                 [] { return std::vector{V::object(nullptr)}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"add_indent_get_is_not_a_member", ObjectKind::Range, dispid::AddIndent, k_get, none,
                 DISP_E_MEMBERNOTFOUND},
        RuleCase{"borders_item_past_inside_lines", ObjectKind::Borders, dispid::Item, k_get,
                 [] { return std::vector{V::i4(13)}; }, DISP_E_BADINDEX},
        RuleCase{"borders_item_text", ObjectKind::Borders, dispid::Item, k_get,
                 [] { return std::vector{V::text(u"bottom")}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"border_weight_method", ObjectKind::Border, dispid::Weight, k_method, none,
                 DISP_E_MEMBERNOTFOUND},
        RuleCase{"border_weight_overflow", ObjectKind::Border, dispid::Weight, k_put,
                 [] { return std::vector{V::r8(1e12)}; }, DISP_E_OVERFLOW},
        RuleCase{"interior_color_long", ObjectKind::Interior, dispid::Color, k_put,
                 [] { return std::vector{V::i4(0x00FF00)}; }, S_OK},
        RuleCase{"orientation_text", ObjectKind::PageSetup, dispid::Orientation, k_put,
                 [] { return std::vector{V::text(u"landscape")}; }, DISP_E_TYPEMISMATCH},
        RuleCase{"view_method", ObjectKind::Window, dispid::View, k_method, none, DISP_E_MEMBERNOTFOUND},
        RuleCase{"page_breaks_item_none", ObjectKind::VPageBreaks, dispid::Item, k_get,
                 [] { return std::vector{V::i4(1)}; }, DISP_E_BADINDEX},
        RuleCase{"page_breaks_count_put", ObjectKind::VPageBreaks, dispid::Count, k_put,
                 [] { return std::vector{V::i4(1)}; }, DISP_E_MEMBERNOTFOUND}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST_F(ObjectModelTest, put_without_the_named_value_is_refused) {
    VARIANT value;
    value.vt = VT_BOOL;
    value.boolVal = VARIANT_TRUE;
    DISPPARAMS unnamed{&value, nullptr, 1, 0};
    EXPECT_EQ(application->Invoke(dispid::Visible, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr,
                                  nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);
    DISPID other_name = 1;
    DISPPARAMS named{&value, &other_name, 1, 1};
    EXPECT_EQ(application->Invoke(dispid::Workbooks, IID_NULL, 0, DISPATCH_PROPERTYGET, &named, nullptr,
                                  nullptr, nullptr),
              DISP_E_NONAMEDARGS);
}

TEST_F(ObjectModelTest, argument_error_names_the_slot_of_the_bad_argument) {
    // Address(RowAbsolute, ColumnAbsolute, ReferenceStyle): the third, bad, sits in slot 0 of three.
    Outcome outcome = get(range(u"A1").get(), dispid::Address, {V::empty(), V::empty(), V::text(u"x")});
    EXPECT_EQ(outcome.status, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(outcome.argument_error, 0u);
    outcome = get(range(u"A1").get(), dispid::Address, {V::text(u"x"), V::empty(), V::i4(1)});
    EXPECT_EQ(outcome.argument_error, 2u);
}

TEST_F(ObjectModelTest, arguments_by_reference_are_read_through) {
    SHORT number = 2;
    VARIANT by_reference;
    by_reference.vt = VT_BYREF | VT_I2;
    by_reference.piVal = &number;
    DISPPARAMS parameters{&by_reference, nullptr, 1, 0};
    auto sheets = fetch(workbook.get(), dispid::Worksheets);
    Variant result;
    ASSERT_EQ(sheets->Invoke(dispid::Item, IID_NULL, 0, DISPATCH_PROPERTYGET, &parameters, &result.get(),
                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(get(result.get().pdispVal, dispid::Name).text(), "Sheet2");

    Variant text = Variant::text(u"C4");
    VARIANT cell_reference;
    cell_reference.vt = VT_BYREF | VT_VARIANT;
    cell_reference.pvarVal = &text.get();
    VARIANT arguments[2];
    arguments[0] = Variant::missing().get(); // Cell2, a plain scalar
    arguments[1] = cell_reference;
    DISPPARAMS range_parameters{arguments, nullptr, 2, 0};
    Variant found;
    ASSERT_EQ(sheet->Invoke(dispid::Range, IID_NULL, 0, DISPATCH_PROPERTYGET, &range_parameters, &found.get(),
                            nullptr, nullptr),
              S_OK);
    EXPECT_EQ(get(found.get().pdispVal, dispid::Address).text(), "$C$4");
}

TEST_F(ObjectModelTest, names_are_found_without_regard_to_case) {
    struct NameCase {
        IDispatch* object;
        const char16_t* name;
        HRESULT status;
        DISPID id;
    };
    auto cell = range(u"A1");
    const NameCase cases[] = {
        {application.get(), u"workbooks", S_OK, dispid::Workbooks},
        {application.get(), u"ACTIVESHEET", S_OK, dispid::ActiveSheet},
        {cell.get(), u"Value", S_OK, dispid::Value},
        {cell.get(), u"specialcells", S_OK, dispid::SpecialCells},
        {cell.get(), u"Valu", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {sheet.get(), u"VPageBreaks", S_OK, dispid::VPageBreaks},
    };
    for (const NameCase& c : cases) {
        std::u16string name(c.name);
        LPOLESTR names[] = {name.data()};
        DISPID id = 12345;
        EXPECT_EQ(c.object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.status)
            << oleauto::utf8_from_u16(name);
        EXPECT_EQ(id, c.id) << oleauto::utf8_from_u16(name);
    }
}

struct ExceptionCase {
    const char* name;
    std::function<Outcome(ObjectModelTest&)> act;
    const char* description_part;
};

class ExceptionsTest : public ObjectModelTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionsTest, report_a_sentence_from_this_server) {
    Outcome outcome = GetParam().act(*this);
    ASSERT_EQ(outcome.status, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome.source, "sheetserver");
    EXPECT_NE(outcome.description.find(GetParam().description_part), std::string::npos)
        << outcome.description;
}

INSTANTIATE_TEST_SUITE_P(
    Members, ExceptionsTest,
    ::testing::Values(
        ExceptionCase{"range_naming_no_cell",
                      [](ObjectModelTest& t) {
                          return get(t.sheet.get(), dispid::Range, {V::text(u"Q0"), V::missing()});
                      },
                      "\"Q0\""},
        ExceptionCase{"range_with_both_cells_empty",
                      [](ObjectModelTest& t) {
                          return get(t.sheet.get(), dispid::Range, {V::empty(), V::missing()});
                      },
                      "both empty"},
        ExceptionCase{"print_out",
                      [](ObjectModelTest& t) {
                          return call(t.sheet.get(), dispid::PrintOut, std::vector<V>(8, V::missing()));
                      },
                      "has nothing to print"},
        ExceptionCase{"special_cells_other_than_last_cell",
                      [](ObjectModelTest& t) {
                          return call(t.range(u"A1").get(), dispid::SpecialCells, {V::i4(2), V::missing()});
                      },
                      "type 11"},
        ExceptionCase{"alignment_code_unknown",
                      [](ObjectModelTest& t) {
                          return put(t.range(u"A1").get(), dispid::HorizontalAlignment, V::i4(99));
                      },
                      "99"},
        ExceptionCase{
            "column_width_too_wide",
            [](ObjectModelTest& t) { return put(t.range(u"A1").get(), dispid::ColumnWidth, V::i4(256)); },
            "255"},
        ExceptionCase{"view_unknown",
                      [](ObjectModelTest& t) {
                          auto window = ObjectModelTest::fetch(t.application.get(), dispid::ActiveWindow);
                          return put(window.get(), dispid::View, V::i4(4));
                      },
                      "View must be"}),
    [](const ::testing::TestParamInfo<ExceptionCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sheetserver::automation::testing
