// Formulas rewritten when a sheet is renamed: only references to that sheet change, quoted when
// the new name needs it.

#include "formula/sheet_references.h"

#include <gtest/gtest.h>

namespace sheetserver::formula {
namespace {

TEST(SheetReferences, a_renamed_sheet_is_named_anew_where_formulas_refer_to_it) {
    struct Case {
        std::u16string_view text;
        std::u16string_view renamed; // empty: nothing to rewrite
    };
    const Case cases[] = {
        {u"=Data!A1*2", u"=Totals!A1*2"},
        {u"=SUM(data!A1:B3)+'Data'!C1", u"=SUM(Totals!A1:B3)+Totals!C1"},
        {u"=Data!A1+Other!A1+A1", u"=Totals!A1+Other!A1+A1"},
        {u"=Other!A1", u""},
        {u"=A1&\"Data!A1\"", u""}, // a text that looks like a reference is a text
        {u"=SUM(", u""},           // does not parse: left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        auto renamed = with_sheet_renamed(c.text, u"Data", u"Totals");
        if (c.renamed.empty())
            EXPECT_FALSE(renamed.has_value());
        else
            EXPECT_EQ(renamed.value_or(u"(none)"), c.renamed);
    }
    EXPECT_EQ(with_sheet_renamed(u"=Data!A1", u"Data", u"Q 1 2026").value_or(u""), u"='Q 1 2026'!A1");
}

TEST(SheetReferences, every_sheet_of_the_book_is_rewritten_keeping_results) {
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 2);
    ASSERT_TRUE(book.sheet(0).set_formula(1, 1, u"=Sheet2!B2", 7.0));
    ASSERT_TRUE(book.sheet(1).set_formula(3, 3, u"=Sheet2!B2+1", 8.0));
    ASSERT_TRUE(book.sheet(1).set_formula(4, 4, u"=B2", 7.0));
    ASSERT_TRUE(book.rename_sheet(1, u"Data"));
    EXPECT_EQ(rename_sheet_references(book, u"Sheet2", u"Data"), 2u);
    EXPECT_EQ(book.sheet(0).cell(1, 1).formula->text, u"=Data!B2");
    EXPECT_EQ(book.sheet(0).cell(1, 1).formula->result, model::FormulaResult{7.0});
    EXPECT_EQ(book.sheet(1).cell(3, 3).formula->text, u"=Data!B2+1");
    EXPECT_EQ(book.sheet(1).cell(4, 4).formula->text, u"=B2");
}

TEST(SheetReferences, defined_names_follow_a_renamed_sheet) {
    struct Case {
        std::optional<size_t> scope;
        std::u16string_view formula;
        std::u16string_view renamed;
    };
    const Case cases[] = {
        {std::nullopt, u"Sheet2!$A$1:$A$9", u"Data!$A$1:$A$9"},
        {0, u"SUM(sheet2!$B$1,Sheet1!$C$1)*2", u"SUM(Data!$B$1,Sheet1!$C$1)*2"},
        {1, u"Sheet1!$A$1", u"Sheet1!$A$1"}, // names another sheet
        {std::nullopt, u"0.2", u"0.2"},
    };
    model::Workbook book = model::Workbook::with_sheets(u"Book1", 2);
    for (size_t i = 0; i < std::size(cases); ++i)
        book.defined_names().set({u"Name" + std::u16string(1, char16_t(u'A' + i)), cases[i].scope,
                                  std::u16string(cases[i].formula)});
    ASSERT_TRUE(book.rename_sheet(1, u"Data"));
    EXPECT_EQ(rename_sheet_references(book, u"Sheet2", u"Data"), 2u);
    ASSERT_EQ(book.defined_names().all().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const model::DefinedName& name = book.defined_names().all()[i];
        EXPECT_EQ(name.formula, cases[i].renamed);
        EXPECT_EQ(name.sheet, cases[i].scope);
    }
}

} // namespace
} // namespace sheetserver::formula
