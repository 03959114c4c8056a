// Recalculation through the object model after changes other than a put (ClearContents, Clear,
// renaming and adding sheets), cycles reported by Worksheet.CircularReference, and array formulas
// of a file: shown in braces, recalculated as one, refused when only part of them is changed,
// and saved back as arrays.
#include "object_model_fixture.h"

#include <command_output.h>
#include <scratch_folder.h>

#include <filesystem>
#include <optional>

namespace sheetserver::automation::testing {
namespace {

using V = Variant;

class RecalculationTest : public ObjectModelTest {
  protected:
    void put_formula(std::u16string_view cell, std::u16string_view text) { set_value(cell, V::text(text)); }
    double number_of(std::u16string_view cell) {
        Variant value = value_of(cell);
        EXPECT_EQ(value.type(), VT_R8) << "the value of the cell is no number";
        return value.type() == VT_R8 ? value.get().dblVal : -1;
    }
    std::string formula_of(IDispatch* sheet_object, std::u16string_view cell) {
        return get(fetch(sheet_object, dispid::Range, {V::text(cell), V::missing()}).get(), dispid::Formula)
            .text();
    }
    oleauto::RefPtr<IDispatch> sheet_named(std::u16string_view name) {
        auto sheets = fetch(workbook.get(), dispid::Worksheets);
        return fetch(sheets.get(), dispid::Item, {V::text(name)});
    }
};

TEST_F(RecalculationTest, clearing_cells_recalculates_what_read_them) {
    for (DISPID member : {dispid::ClearContents, dispid::Clear}) {
        SCOPED_TRACE(member == dispid::Clear ? "Clear" : "ClearContents");
        set_value(u"A1", V::r8(4));
        put_formula(u"B1", u"=A1*10+1");
        ASSERT_EQ(number_of(u"B1"), 41);
        Outcome cleared = call(range(u"A1").get(), member);
        ASSERT_EQ(cleared.status, S_OK) << cleared.description;
        EXPECT_EQ(value_of(u"A1").type(), VT_EMPTY);
        EXPECT_EQ(number_of(u"B1"), 1);
        // Clearing a formula's own cell takes it out: what read it reads an empty cell.
        put_formula(u"C1", u"=B1+1");
        ASSERT_EQ(call(range(u"B1").get(), member).status, S_OK);
        EXPECT_EQ(number_of(u"C1"), 1);
    }
}

TEST_F(RecalculationTest, formulas_follow_a_renamed_sheet_and_find_one_that_takes_their_name) {
    auto second = sheet_named(u"Sheet2");
    ASSERT_EQ(
        put(fetch(second.get(), dispid::Range, {V::text(u"A1"), V::missing()}).get(), dispid::Value, V::r8(5))
            .status,
        S_OK);
    put_formula(u"A1", u"=Sheet2!A1*2");
    put_formula(u"B1", u"='Later on'!A1+1");
    ASSERT_EQ(number_of(u"A1"), 10);
    EXPECT_EQ(value_of(u"B1").type(), VT_ERROR); // #REF!: no such sheet yet

    ASSERT_EQ(put(second.get(), dispid::Name, V::text(u"Data")).status, S_OK);
    EXPECT_EQ(formula_of(sheet.get(), u"A1"), "=Data!A1*2");
    EXPECT_EQ(number_of(u"A1"), 10);
    ASSERT_EQ(put(second.get(), dispid::Name, V::text(u"Later on")).status, S_OK);
    EXPECT_EQ(formula_of(sheet.get(), u"A1"), "='Later on'!A1*2");
    EXPECT_EQ(number_of(u"B1"), 6); // read at once, before any other change
}

TEST_F(RecalculationTest, an_added_sheet_is_read_by_the_formulas_that_named_it) {
    put_formula(u"A1", u"=Sheet4!B2+1");
    EXPECT_EQ(value_of(u"A1").type(), VT_ERROR);
    auto sheets = fetch(workbook.get(), dispid::Worksheets);
    Outcome added = call(sheets.get(), dispid::Add, {V::missing(), V::missing(), V::missing(), V::missing()});
    ASSERT_EQ(added.status, S_OK) << added.description;
    EXPECT_EQ(get(added.object(), dispid::Name).text(), "Sheet4");
    EXPECT_EQ(int_of(sheets.get(), dispid::Count), 4);
    EXPECT_EQ(get(fetch(application.get(), dispid::ActiveSheet).get(), dispid::Name).text(), "Sheet4");
    EXPECT_EQ(number_of(u"A1"), 1);
    EXPECT_EQ(call(sheets.get(), dispid::Add, {V::missing(), V::missing(), V::i4(0), V::missing()}).status,
              DISP_E_EXCEPTION);
}

TEST_F(RecalculationTest, added_sheets_go_before_or_after_the_sheet_given) {
    struct Case {
        const char* what;
        unsigned place;            // 0 Before, 1 After
        std::u16string_view sheet; // of Sheet1, Sheet2, Sheet3
        std::int32_t count;
        std::vector<std::string> order; // the book's sheets after the change
    };
    const Case cases[] = {
        {"before the second", 0, u"Sheet2", 1, {"Sheet1", "Sheet4", "Sheet2", "Sheet3"}},
        {"after the last", 1, u"Sheet3", 1, {"Sheet1", "Sheet2", "Sheet3", "Sheet4"}},
        {"two after the first", 1, u"Sheet1", 2, {"Sheet1", "Sheet5", "Sheet4", "Sheet2", "Sheet3"}},
        {"two before the first", 0, u"Sheet1", 2, {"Sheet5", "Sheet4", "Sheet1", "Sheet2", "Sheet3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workbook = object_of(call(workbooks.get(), dispid::Add, {V::missing()}));
        auto sheets = fetch(workbook.get(), dispid::Worksheets);
        std::vector<V> arguments{V::missing(), V::missing(), V::i4(c.count), V::missing()};
        arguments[c.place] = V::object(fetch(sheets.get(), dispid::Item, {V::text(c.sheet)}).get());
        Outcome added = call(sheets.get(), dispid::Add, arguments);
        ASSERT_EQ(added.status, S_OK) << added.description;
        std::vector<std::string> order;
        for (std::int32_t i = 1; i <= int_of(sheets.get(), dispid::Count); ++i)
            order.push_back(get(fetch(sheets.get(), dispid::Item, {V::i4(i)}).get(), dispid::Name).text());
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(get(added.object(), dispid::Name).text(), c.count == 1 ? "Sheet4" : "Sheet5");
        EXPECT_EQ(get(fetch(application.get(), dispid::ActiveSheet).get(), dispid::Name).text(),
                  get(added.object(), dispid::Name).text());
    }
}

TEST_F(RecalculationTest, added_sheets_refuse_a_place_that_is_no_worksheet_of_the_book) {
    auto sheets = fetch(workbook.get(), dispid::Worksheets);
    auto first = fetch(sheets.get(), dispid::Item, {V::i4(1)});
    auto other_book = object_of(call(workbooks.get(), dispid::Add, {V::missing()}));
    auto sheet_of_other_book =
        fetch(fetch(other_book.get(), dispid::Worksheets).get(), dispid::Item, {V::i4(1)});
    struct Case {
        const char* what;
        std::vector<V> arguments;
        HRESULT status;
        std::string said; // part of the exception's description
    };
    const Case cases[] = {
        {"both Before and After",
         {V::object(first.get()), V::object(first.get())},
         DISP_E_EXCEPTION,
         "not both"},
        {"a range", {V::object(range(u"A1").get())}, DISP_E_TYPEMISMATCH, ""},
        {"a name", {V::text(u"Sheet1")}, DISP_E_TYPEMISMATCH, ""},
        {"a sheet of another book",
         {V::missing(), V::object(sheet_of_other_book.get())},
         DISP_E_EXCEPTION,
         "worksheet of this workbook"},
        {"a chart",
         {V::object(first.get()), V::missing(), V::missing(), V::i4(-4109)},
         DISP_E_EXCEPTION,
         "worksheets (Type -4167) only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome added = call(sheets.get(), dispid::Add, c.arguments);
        EXPECT_EQ(added.status, c.status);
        EXPECT_NE(added.description.find(c.said), std::string::npos) << added.description;
        EXPECT_EQ(int_of(sheets.get(), dispid::Count), 3);
    }
}

TEST_F(RecalculationTest, circular_reference_names_a_cell_of_the_cycle_until_it_is_broken) {
    EXPECT_EQ(get(sheet.get(), dispid::CircularReference).object(), nullptr);
    put_formula(u"A1", u"=B1+1");
    put_formula(u"B1", u"=A1*2");
    EXPECT_EQ(number_of(u"A1"), 0);
    Outcome circular = get(sheet.get(), dispid::CircularReference);
    ASSERT_EQ(circular.status, S_OK);
    ASSERT_NE(circular.object(), nullptr);
    const std::string address = get(circular.object(), dispid::Address).text();
    EXPECT_TRUE(address == "$A$1" || address == "$B$1") << address;
    // Another sheet has no cycle of its own; renaming one keeps the cycle known.
    EXPECT_EQ(get(sheet_named(u"Sheet2").get(), dispid::CircularReference).object(), nullptr);
    ASSERT_EQ(put(sheet_named(u"Sheet2").get(), dispid::Name, V::text(u"Other")).status, S_OK);
    EXPECT_NE(get(sheet.get(), dispid::CircularReference).object(), nullptr);

    set_value(u"B1", V::r8(3));
    EXPECT_EQ(number_of(u"A1"), 4);
    EXPECT_EQ(get(sheet.get(), dispid::CircularReference).object(), nullptr);
}

// A book written by xlwt (Debian's python3-xlwt) with formulas on two sheets, opened as it is.
class BookOfAFileTest : public RecalculationTest {
  protected:
    // `formulas` are xlwt calls on the sheets `data` and `other`, such as "data.write(0, 0,
    // xlwt.Formula('B1+1'))".
    oleauto::RefPtr<IDispatch> open_book_written_by_xlwt(const std::string& formulas) {
        const std::filesystem::path path = scratch.path() / "cycles.xls";
        auto written = test_support::command_output(
            "/usr/bin/python3 -c \"import xlwt\n"
            "b = xlwt.Workbook(); data = b.add_sheet('Data'); other = b.add_sheet('Other')\n" +
            formulas + "\nb.save('" + path.string() + "')\" 2>&1");
        EXPECT_TRUE(written.ok()) << "Debian's python3 with xlwt writes the file: " << written.text;
        std::vector<V> arguments(13, V::missing());
        arguments[0] = V::text(path.u16string());
        Outcome opened = call(workbooks.get(), dispid::Open, arguments);
        EXPECT_EQ(opened.status, S_OK) << opened.description;
        return opened.status == S_OK ? object_of(opened) : nullptr;
    }
    // The address of the worksheet's CircularReference, nothing when it answers Nothing.
    std::optional<std::string> circular_reference(IDispatch* book, std::u16string_view sheet_name) {
        auto sheet_object = fetch(fetch(book, dispid::Worksheets).get(), dispid::Item, {V::text(sheet_name)});
        Outcome circular = get(sheet_object.get(), dispid::CircularReference);
        EXPECT_EQ(circular.status, S_OK) << circular.description;
        if (!circular.object())
            return std::nullopt;
        return get(circular.object(), dispid::Address).text();
    }

    test_support::ScratchFolder scratch{"sheetserver-book-of-a-file"};
};

TEST_F(BookOfAFileTest, circular_reference_answers_a_cycle_the_file_holds_before_any_change) {
    struct Case {
        const char* formulas;
        std::vector<std::string> data_cells; // CircularReference of Data: one of these, or Nothing
        std::vector<std::string> other_cells;
    };
    const Case cases[] = {
        {"data.write(0, 0, xlwt.Formula('B1+1')); data.write(0, 1, xlwt.Formula('A1*2'))",
         {"$A$1", "$B$1"},
         {}},
        {"data.write(2, 0, xlwt.Formula('SUM(A1:A5)'))", {"$A$3"}, {}},
        {"data.write(0, 0, xlwt.Formula('Other!A1+1')); other.write(0, 0, xlwt.Formula('Data!A1'))",
         {"$A$1"},
         {"$A$1"}},
        // No cycle: a chain, and a formula that only counts the rows of an area holding it.
        {"data.write(0, 0, xlwt.Formula('B1+1')); data.write(0, 1, 5); data.write(2, 0, "
         "xlwt.Formula('ROWS(A1:A5)'))",
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formulas);
        auto book = open_book_written_by_xlwt(c.formulas);
        ASSERT_NE(book.get(), nullptr);
        for (const auto& [name, expected] :
             {std::pair{u"Data", c.data_cells}, std::pair{u"Other", c.other_cells}}) {
            const std::optional<std::string> address = circular_reference(book.get(), name);
            if (expected.empty())
                EXPECT_EQ(address, std::nullopt);
            else
                EXPECT_NE(std::find(expected.begin(), expected.end(), address.value_or("Nothing")),
                          expected.end())
                    << address.value_or("Nothing");
        }
        ASSERT_EQ(call(book.get(), dispid::Close, {V::i2(0), V::missing(), V::missing()}).status, S_OK);
    }
}

TEST_F(BookOfAFileTest, renaming_a_sheet_before_any_change_keeps_the_formulas_reading_it) {
    auto book =
        open_book_written_by_xlwt("other.write(0, 0, 5); data.write(0, 0, xlwt.Formula('Other!A1*2'))");
    ASSERT_NE(book.get(), nullptr);
    auto sheets = fetch(book.get(), dispid::Worksheets);
    ASSERT_EQ(
        put(fetch(sheets.get(), dispid::Item, {V::text(u"Other")}).get(), dispid::Name, V::text(u"Later"))
            .status,
        S_OK);
    auto data = fetch(sheets.get(), dispid::Item, {V::text(u"Data")});
    auto a1 = fetch(data.get(), dispid::Range, {V::text(u"A1"), V::missing()});
    EXPECT_EQ(get(a1.get(), dispid::Formula).text(), "=Later!A1*2");
    Outcome value = get(a1.get(), dispid::Value);
    ASSERT_EQ(value.result.type(), VT_R8);
    EXPECT_EQ(value.result.get().dblVal, 10);
}

// Lookup!B26:D26 of this file is {=TRANSPOSE(A2:A4)} over the texts COLUMN, ROW, COLUMNS.
class ArrayFormulaFileTest : public RecalculationTest {
  protected:
    void SetUp() override {
        RecalculationTest::SetUp();
        open(std::filesystem::path(SHEETSERVER_SHARED_FOLDER) /
             "corpus/xls/sheetjs__formula_stress_test.xls");
    }
    void open(const std::filesystem::path& path) {
        std::vector<V> arguments(13, V::missing());
        arguments[0] = V::text(path.u16string());
        Outcome opened = call(workbooks.get(), dispid::Open, arguments);
        ASSERT_EQ(opened.status, S_OK) << opened.description;
        book = object_of(opened);
        lookup = sheet_named_in(book.get(), u"Lookup");
    }
    oleauto::RefPtr<IDispatch> sheet_named_in(IDispatch* owner, std::u16string_view name) {
        auto sheets = fetch(owner, dispid::Worksheets);
        return fetch(sheets.get(), dispid::Item, {V::text(name)});
    }
    oleauto::RefPtr<IDispatch> cell(std::u16string_view text) {
        return fetch(lookup.get(), dispid::Range, {V::text(text), V::missing()});
    }
    std::string text_of(std::u16string_view text) { return get(cell(text).get(), dispid::Value).text(); }

    oleauto::RefPtr<IDispatch> book, lookup;
    test_support::ScratchFolder scratch{"sheetserver-arrays"};
};

TEST_F(ArrayFormulaFileTest, shows_braces_and_recalculates_the_range_as_one) {
    for (std::u16string_view at : {u"B26", u"C26", u"D26"})
        EXPECT_EQ(get(cell(at).get(), dispid::Formula).text(), "{=TRANSPOSE(A2:A4)}");
    EXPECT_EQ(text_of(u"C26"), "ROW");
    ASSERT_EQ(put(cell(u"A3").get(), dispid::Value, V::text(u"changed")).status, S_OK);
    EXPECT_EQ(text_of(u"B26"), "COLUMN");
    EXPECT_EQ(text_of(u"C26"), "changed");
    EXPECT_EQ(text_of(u"D26"), "COLUMNS");
}

TEST_F(ArrayFormulaFileTest, refuses_a_change_of_part_of_the_array_and_takes_one_of_all_of_it) {
    for (std::u16string_view part : {u"C26", u"A26:B26", u"D26:E27"}) {
        Outcome put_part = put(cell(part).get(), dispid::Value, V::r8(1));
        EXPECT_EQ(put_part.status, DISP_E_EXCEPTION);
        EXPECT_NE(put_part.description.find("part of an array"), std::string::npos) << put_part.description;
        EXPECT_EQ(call(cell(part).get(), dispid::ClearContents).status, DISP_E_EXCEPTION);
    }
    EXPECT_EQ(text_of(u"C26"), "ROW");
    ASSERT_EQ(call(cell(u"B26:D26").get(), dispid::ClearContents).status, S_OK);
    EXPECT_EQ(get(cell(u"C26").get(), dispid::Value).result.type(), VT_EMPTY);
    ASSERT_EQ(put(cell(u"C26").get(), dispid::Value, V::r8(2)).status, S_OK);
}

TEST_F(ArrayFormulaFileTest, is_saved_back_as_an_array_formula) {
    const std::filesystem::path saved = scratch.path() / "arrays.xls";
    std::vector<V> arguments(11, V::missing());
    arguments[0] = V::text(saved.u16string());
    Outcome outcome = call(book.get(), dispid::SaveAs, arguments);
    ASSERT_EQ(outcome.status, S_OK) << outcome.description;
    ASSERT_EQ(call(book.get(), dispid::Close, {V::i2(0), V::missing(), V::missing()}).status, S_OK);
    open(saved);
    EXPECT_EQ(get(cell(u"D26").get(), dispid::Formula).text(), "{=TRANSPOSE(A2:A4)}");
    ASSERT_EQ(put(cell(u"A4").get(), dispid::Value, V::text(u"again")).status, S_OK);
    EXPECT_EQ(text_of(u"D26"), "again");
}

} // namespace
} // namespace sheetserver::automation::testing
