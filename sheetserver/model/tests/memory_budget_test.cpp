// The memory budget of a workbook being read: the limit from the server's variable, and the
// sheets refusing cells once the budget is spent.
#include "model/memory_budget.h"
#include "model/workbook.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sheetserver::model {
namespace {

constexpr size_t k_mebibyte = size_t(1) << 20;

struct LimitCase {
    const char* name;
    const char* text;
    size_t expected; // 0: refused
};

class MemoryLimitSetting : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimitSetting, is_read_in_mebibytes_or_refused_clearly) {
    const LimitCase& c = GetParam();
    auto limit = workbook_memory_limit_from(c.text);
    if (c.expected != 0) {
        ASSERT_TRUE(limit) << limit.error().message;
        EXPECT_EQ(*limit, c.expected);
        return;
    }
    ASSERT_FALSE(limit);
    EXPECT_NE(limit.error().message.find(std::string(k_memory_limit_variable) + " is \"" + c.text + "\""),
              std::string::npos)
        << limit.error().message;
    EXPECT_NE(limit.error().message.find("whole number of MiB"), std::string::npos) << limit.error().message;
}

INSTANTIATE_TEST_SUITE_P(Texts, MemoryLimitSetting,
                         ::testing::Values(LimitCase{"one", "1", k_mebibyte},
                                           LimitCase{"many", "3072", 3072 * k_mebibyte},
                                           LimitCase{"zero", "0", 0}, LimitCase{"negative", "-64", 0},
                                           LimitCase{"fraction", "1.5", 0}, LimitCase{"unit", "64M", 0},
                                           LimitCase{"word", "lots", 0}, LimitCase{"space", " 64", 0},
                                           LimitCase{"overflow", "99999999999999999999", 0}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MemoryLimitDefault, is_a_quarter_of_the_machine_within_bounds) {
    const size_t limit = default_workbook_memory_limit();
    EXPECT_GE(limit, 256 * k_mebibyte);
    EXPECT_LE(limit, size_t(8) << 30);
    EXPECT_EQ(*workbook_memory_limit_from(nullptr), limit);
    EXPECT_EQ(*workbook_memory_limit_from(""), limit);
}

// The limit is worked out again only when the variable's text changes: every change is seen.
TEST(MemoryLimitFromEnvironment, follows_every_change_of_the_variable) {
    const std::string name(k_memory_limit_variable);
    const struct {
        const char* text; // nullptr: unset
        size_t expected;  // 0: refused
    } steps[] = {{"64", 64 * k_mebibyte},
                 {"64", 64 * k_mebibyte},
                 {"128", 128 * k_mebibyte},
                 {nullptr, default_workbook_memory_limit()},
                 {"lots", 0},
                 {"lots", 0},
                 {"64", 64 * k_mebibyte},
                 {"", default_workbook_memory_limit()}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text ? step.text : "(unset)");
        if (step.text)
            ::setenv(name.c_str(), step.text, 1);
        else
            ::unsetenv(name.c_str());
        auto limit = workbook_memory_limit_from_environment();
        if (step.expected == 0) {
            EXPECT_FALSE(limit);
            continue;
        }
        ASSERT_TRUE(limit) << limit.error().message;
        EXPECT_EQ(*limit, step.expected);
    }
    ::unsetenv(name.c_str());
}

// A sheet counts in steps, so the budget is found spent within a step of the limit; from then on
// every way of storing a cell fails and the loading functions store nothing.
TEST(MemoryBudgetOfSheets, refuse_cells_once_spent_and_count_sheets_added_later) {
    MemoryBudget budget(2 * k_mebibyte);
    Workbook book(u"Book");
    book.set_memory_budget(&budget);
    ASSERT_TRUE(book.add_sheet(u"First"));
    ASSERT_TRUE(book.add_sheet(u"Second"));
    const std::u16string text(1000, u'x');
    Worksheet& first = book.sheet(0);
    int32_t stored = 0;
    for (int32_t row = 1; row <= 10000 && first.set_text(row, 1, text); ++row)
        ++stored;
    EXPECT_TRUE(book.memory_budget_exceeded());
    EXPECT_GE(stored, 1000); // 2 MiB of 2 KB texts
    EXPECT_LE(stored, 1600);
    auto refused = book.sheet(1).set_number(1, 1, 1);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("memory limit of 2 MiB"), std::string::npos)
        << refused.error().message;
    const size_t before = first.stored_cell_count();
    first.load_text(20000, 1, text, 0);
    first.load_number(20001, 1, 5, 0);
    EXPECT_EQ(first.stored_cell_count(), before);

    book.set_memory_budget(nullptr); // the book is read: edits are no longer counted
    EXPECT_TRUE(first.set_text(20000, 1, text));
}

} // namespace
} // namespace sheetserver::model
