// Which sheets --sheet and --all-sheets pick.
#include "sheet_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sheetserver::pdf_tool {
namespace {

// Sheets "Totals", "2", "Notes" (hidden), "Ünïcode"; "2" is active.
model::Workbook sample_book() {
    auto book = model::Workbook::with_sheets(u"Book.xls", 4);
    EXPECT_TRUE(book.rename_sheet(0, u"Totals"));
    EXPECT_TRUE(book.rename_sheet(1, u"2"));
    EXPECT_TRUE(book.rename_sheet(2, u"Notes"));
    EXPECT_TRUE(book.rename_sheet(3, u"Ünïcode"));
    book.sheet(2).set_visibility(model::Visibility::Hidden);
    EXPECT_TRUE(book.set_active_sheet(1));
    return book;
}

struct ChoiceCase {
    SheetSelection selection;
    std::vector<size_t> expected;
};

class ChosenSheets : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChosenSheets, are_the_ones_asked_for) {
    auto chosen = choose_sheets(sample_book(), GetParam().selection);
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, GetParam().expected);
}

// Each case built by a function rather than as a braced aggregate: GCC 12 at -O3 takes the
// strings of nested braced temporaries for uninitialised.
ChoiceCase choice_case(SheetChoice choice, std::string name, std::vector<size_t> expected) {
    ChoiceCase made;
    made.selection.choice = choice;
    made.selection.name_or_number = std::move(name);
    made.expected = std::move(expected);
    return made;
}

std::vector<ChoiceCase> choice_cases() {
    std::vector<ChoiceCase> cases;
    cases.push_back(choice_case(SheetChoice::Active, "", {1}));
    cases.push_back(choice_case(SheetChoice::AllSheets, "", {0, 1, 3})); // not the hidden one
    for (auto [name, sheet] : {std::pair<const char*, size_t>{"Totals", 0},
                               {"tOTALS", 0},
                               {"Ünïcode", 3},
                               {"Notes", 2}, // named, so hidden is fine
                               {"1", 0},
                               {"2", 1}, // the name "2" wins over number 2
                               {"4", 3}})
        cases.push_back(choice_case(SheetChoice::Given, name, {sheet}));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChosenSheets, ::testing::ValuesIn(choice_cases()));

struct RefusedChoice {
    std::string asked;
    std::string message_part;
};

class RefusedSheet : public ::testing::TestWithParam<RefusedChoice> {};

TEST_P(RefusedSheet, names_what_the_workbook_has) {
    auto chosen = choose_sheets(sample_book(), {SheetChoice::Given, GetParam().asked});
    ASSERT_FALSE(chosen);
    EXPECT_NE(chosen.error().message.find(GetParam().message_part), std::string::npos)
        << chosen.error().message;
    EXPECT_NE(chosen.error().message.find("\"Totals\", \"2\", \"Notes\", \"Ünïcode\""), std::string::npos)
        << chosen.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSheet,
                         ::testing::Values(RefusedChoice{"0", "no sheet number 0: the workbook has 4 sheets"},
                                           RefusedChoice{"5", "no sheet number 5"},
                                           RefusedChoice{"-1", "no sheet named \"-1\""},
                                           RefusedChoice{"3x", "no sheet named \"3x\""},
                                           RefusedChoice{"Missing", "no sheet named \"Missing\""}));

TEST(ChosenSheets, a_book_without_visible_or_any_sheets_is_refused) {
    auto hidden = model::Workbook::with_sheets(u"Book.xls", 2);
    hidden.sheet(0).set_visibility(model::Visibility::Hidden);
    hidden.sheet(1).set_visibility(model::Visibility::VeryHidden);
    auto all = choose_sheets(hidden, {SheetChoice::AllSheets, ""});
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message, "none of its 2 sheets is visible");

    EXPECT_FALSE(choose_sheets(model::Workbook(u"Empty.xls"), {SheetChoice::Active, ""}));
}

} // namespace
} // namespace sheetserver::pdf_tool
