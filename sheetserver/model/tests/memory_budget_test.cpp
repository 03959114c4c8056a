// The memory budget of a workbook being read: the limit from the server's variable, and the
// sheets refusing cells once the budget is spent.
#include "model/memory_budget.h"
#include "model/workbook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The server's setting is read once, on the first call in the process: a later change of the
// variable changes nothing, a bad setting keeps its message. Each case runs in a child process of
// its own, so that no other test's call came first.
TEST(MemoryLimitFromEnvironment, is_read_once_per_process) {
    struct Case {
        const char* name;
        const char* first;
        const char* then;
        const char* expected; // the limit in MiB, or the start of the message
    } cases[] = {
        {"a number, then another", "64", "128", "64"},
        {"a bad setting, then a good one", "lots", "64", "SHEETSERVER_WORKBOOK_MEMORY_LIMIT is \"lots\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read_twice = [&c] {
            const std::string variable(k_memory_limit_variable);
            ::setenv(variable.c_str(), c.first, 1);
            const auto first = workbook_memory_limit_from_environment();
            ::setenv(variable.c_str(), c.then, 1);
            const auto then = workbook_memory_limit_from_environment();
            const auto text = [](const Result<size_t>& limit) {
                return limit ? std::to_string(*limit / k_mebibyte) : limit.error().message;
            };
            std::fprintf(stderr, "[%s] [%s]\n", text(first).c_str(), text(then).c_str());
            std::exit(0);
        };
        const std::string expected = std::string("\\[") + c.expected + "[^]]*\\] \\[" + c.expected;
        EXPECT_EXIT(read_twice(), ::testing::ExitedWithCode(0), expected);
    }
}

TEST(MemoryLimitDefault, is_a_quarter_of_the_machine_within_bounds) {
    const size_t limit = default_workbook_memory_limit();
    EXPECT_GE(limit, 256 * k_mebibyte);
    EXPECT_LE(limit, size_t(8) << 30);
    EXPECT_EQ(*workbook_memory_limit_from(nullptr), limit);
    EXPECT_EQ(*workbook_memory_limit_from(""), limit);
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
