// Formulas reading sheets of other workbooks (SUPBOOK links) name them as links, "'[file]sheet'",
// never as a sheet of this book with the same position; array formulas (ARRAY records) are marked
// over their ranges.
#include "test_support.h"
#include "xls/read/read_workbook.h"

#include <gtest/gtest.h>

namespace sheetserver::xls {
namespace {

std::u16string formula_at(const model::Workbook& book, std::u16string_view sheet, int32_t row,
                          int32_t column) {
    auto index = book.find_sheet(sheet);
    if (!index)
        return u"(no sheet)";
    const model::CellView cell = book.sheet(*index).cell(row, column);
    return cell.formula ? cell.formula->text : u"(no formula)";
}

TEST(LinkedBooks, references_through_another_books_link_name_that_book_and_its_sheet) {
    const auto corpus = testing::corpus_folder();
    ASSERT_TRUE(corpus) << "the shared corpus (../shared/corpus beside the repository) is absent";
    auto book = read_workbook_file((*corpus / "xls" / "calamine__OOM_alloc.xls").string());
    ASSERT_TRUE(book) << book.error().message;
    // B6 of "WE 2-15 EOL Data" reads two sheets of the linked "Shari Mao Template 02-15-01.xls"
    // (sheets 1 and 2 of that book, not "Data" and "EIM New Deals", this book's 1 and 2).
    const std::u16string linked = u"'[Shari Mao Template 02-15-01.xls]";
    EXPECT_EQ(formula_at(*book, u"WE 2-15 EOL Data", 6, 2),
              u"=" + linked + u"Thrusday 02-15-01'!S9+" + linked + u"Thrusday 02-15-01'!S10+-" + linked +
                  u"Thursday 02-08-01'!S9-" + linked + u"Thursday 02-08-01'!S10");
}

TEST(LinkedBooks, array_ranges_are_marked_from_their_array_records) {
    const auto corpus = testing::corpus_folder();
    ASSERT_TRUE(corpus) << "the shared corpus (../shared/corpus beside the repository) is absent";
    auto book = read_workbook_file((*corpus / "xls" / "sheetjs__formula_stress_test.xls").string());
    ASSERT_TRUE(book) << book.error().message;
    const model::Worksheet& lookup = book->sheet(*book->find_sheet(u"Lookup"));
    ASSERT_EQ(lookup.array_formulas().size(), 1u);
    EXPECT_EQ(lookup.array_formulas()[0], *model::parse_range(u"B26:D26"));
    for (int32_t column = 2; column <= 4; ++column)
        EXPECT_EQ(formula_at(*book, u"Lookup", 26, column), u"=TRANSPOSE(A2:A4)");
}

} // namespace
} // namespace sheetserver::xls
