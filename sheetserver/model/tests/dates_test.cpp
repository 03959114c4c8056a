#include "model/dates.h"

#include "python_oracle.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace sheetserver::model;

namespace {

struct DateCase {
    double serial;
    DateSystem system;
    DateTime when;
};

std::string show(const DateTime& t) {
    std::ostringstream out;
    out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second
        << "." << t.millisecond;
    return out.str();
}

} // namespace

TEST(Dates, serials_around_the_phantom_leap_day_and_both_epochs) {
    constexpr auto k_1900 = DateSystem::System1900;
    constexpr auto k_1904 = DateSystem::System1904;
    const DateCase cases[] = {
        {0, k_1900, {1900, 1, 0}},
        {1, k_1900, {1900, 1, 1}},
        {59, k_1900, {1900, 2, 28}},
        {60, k_1900, {1900, 2, 29}}, // the day the 1900 system counts but the calendar lacks
        {61, k_1900, {1900, 3, 1}},
        {366, k_1900, {1900, 12, 31}},
        {367, k_1900, {1901, 1, 1}},
        {45352, k_1900, {2024, 3, 1}},
        {45351, k_1900, {2024, 2, 29}},
        {2958465, k_1900, {9999, 12, 31}},
        {59.5, k_1900, {1900, 2, 28, 12, 0, 0}},
        {61.75, k_1900, {1900, 3, 1, 18, 0, 0}},
        {0, k_1904, {1904, 1, 1}},
        {59, k_1904, {1904, 2, 29}},
        {60, k_1904, {1904, 3, 1}},
        {45352 - 1462, k_1904, {2024, 3, 1}},
    };
    for (const DateCase& c : cases) {
        auto when = date_time_from_serial(c.serial, c.system);
        ASSERT_TRUE(when) << c.serial << ": " << when.error().message;
        EXPECT_EQ(*when, c.when) << c.serial << " gave " << show(*when) << ", expected " << show(c.when);
        auto serial = serial_from_date_time(c.when, c.system);
        ASSERT_TRUE(serial) << show(c.when) << ": " << serial.error().message;
        EXPECT_DOUBLE_EQ(*serial, c.serial) << show(c.when);
    }
}

TEST(Dates, refuses_what_is_no_date) {
    const DateTime bad_dates[] = {
        {2023, 2, 29},          {1900, 13, 1},          {1900, 0, 1},
        {1899, 12, 31},         {10000, 1, 1},          {2024, 4, 31},
        {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000},
    };
    for (const DateTime& when : bad_dates)
        EXPECT_FALSE(serial_from_date_time(when, DateSystem::System1900)) << show(when);
    EXPECT_FALSE(serial_from_date_time({1903, 12, 31}, DateSystem::System1904));
    EXPECT_FALSE(serial_from_date_time({1900, 2, 29}, DateSystem::System1904)) << "1900 was no leap year";
    for (double serial : {-1.0, 2958466.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(date_time_from_serial(serial, DateSystem::System1900)) << serial;
    EXPECT_FALSE(date_time_from_serial(2958465.0 - 1462.0 + 1, DateSystem::System1904));
}

TEST(Dates, time_of_day_rounds_to_the_millisecond_and_never_spills_past_the_last_day) {
    auto noon_and_a_bit = date_time_from_serial(45352.5 + 0.4 / 86400000.0, DateSystem::System1900);
    ASSERT_TRUE(noon_and_a_bit);
    EXPECT_EQ(*noon_and_a_bit, (DateTime{2024, 3, 1, 12, 0, 0, 0}));
    auto last = date_time_from_serial(2958465.99999999, DateSystem::System1900);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->year, 9999);
    EXPECT_EQ(last->day, 31);
}

// xlrd converts serials independently; compare over a spread of days and times in both systems
// (xlrd refuses 1900 serials below 61, which the table above covers).
TEST(Dates, agree_with_xlrd_over_many_serials) {
    std::ostringstream script;
    script << "import xlrd.xldate as x\n"
              "for mode in (0, 1):\n"
              "    for i in range(0, 400):\n"
              "        s = 61 + i * 7333.37 if mode == 0 else 1 + i * 7331.61\n"
              "        if s > 2958465 - 1462 * mode: continue\n"
              "        t = x.xldate_as_tuple(s, mode)\n"
              "        print(mode, repr(s), *t)\n";
    auto output = sheetserver::model::testing::run_python(script.str());
    if (!output)
        GTEST_FAIL() << "Debian's python3 with xlrd is not available";
    std::istringstream lines(*output);
    int mode;
    double serial;
    int compared = 0;
    while (lines >> mode >> serial) {
        DateTime expected;
        lines >> expected.year >> expected.month >> expected.day >> expected.hour >> expected.minute >>
            expected.second;
        auto ours = date_time_from_serial(serial, mode ? DateSystem::System1904 : DateSystem::System1900);
        ASSERT_TRUE(ours) << serial;
        // xlrd rounds to the second; compare at that precision.
        DateTime rounded = *ours;
        if (rounded.millisecond >= 500) {
            auto next = date_time_from_serial(serial + 0.5 / 86400.0,
                                              mode ? DateSystem::System1904 : DateSystem::System1900);
            rounded = *next;
        }
        rounded.millisecond = 0;
        EXPECT_EQ(rounded, expected) << "serial " << serial << " mode " << mode << ": ours " << show(rounded)
                                     << ", xlrd " << show(expected);
        ++compared;
    }
    EXPECT_GT(compared, 700);
}

TEST(Dates, recognises_date_and_time_formats) {
    const std::pair<const char16_t*, bool> codes[] = {
        {u"General", false},   {u"0.00", false},       {u"#,##0.00", false},
        {u"0.00E+00", false},  {u"@", false},          {u"m/d/yy", true},
        {u"dd.mm.yyyy", true}, {u"DD.MM.YYYY", true},  {u"h:mm AM/PM", true},
        {u"[h]:mm:ss", true},  {u"[Red]0.00", false},  {u"[$-419]d mmmm yyyy", true},
        {u"\"day\" 0", false}, {u"\\d0", false},       {u"0.00;[Red]-0.00", false},
        {u"0;yyyy", false},    {u"_d0", false},        {u"[ss]", true},
        {u"mmm-yy", true},     {u"\"unclosed", false},
    };
    for (const auto& [code, expected] : codes) {
        std::u16string text(code);
        EXPECT_EQ(is_date_format(std::u16string_view(text)), expected)
            << std::string(text.begin(), text.end());
    }
    for (uint16_t id : {14, 15, 22, 45, 47})
        EXPECT_TRUE(is_date_format(id)) << id;
    for (uint16_t id : {0, 1, 9, 13, 23, 44, 48, 49, 164})
        EXPECT_FALSE(is_date_format(id)) << id;
}
