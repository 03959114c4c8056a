#include "numfmt/number_format.h"

#include "format_case.h"

#include <gtest/gtest.h>

using namespace sheetserver;
using namespace sheetserver::numfmt;
using numfmt::testing::FormatCase;
using numfmt::testing::utf8;

namespace {

constexpr model::DateSystem k_1904 = model::DateSystem::System1904;
constexpr model::DateSystem k_1900 = model::DateSystem::System1900;

constexpr double seconds(double s) {
    return s / 86400.0;
}

class Dates : public ::testing::TestWithParam<FormatCase> {};
TEST_P(Dates, show_as_the_server_does) {
    numfmt::testing::expect_shown(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, Dates,
    ::testing::Values(FormatCase{u"yyyy-mm-dd", 45352, u"2024-03-01"},
                      FormatCase{u"m/d/yyyy", 1, u"1/1/1900"}, FormatCase{u"m/d/yyyy", 59, u"2/28/1900"},
                      // The 1900 system counts a 29 February that the calendar lacks.
                      FormatCase{u"m/d/yyyy", 60, u"2/29/1900"}, FormatCase{u"m/d/yyyy", 61, u"3/1/1900"},
                      FormatCase{u"m/d/yy", 0, u"1/0/00"}, FormatCase{u"d dd", 45300, u"9 09"},
                      FormatCase{u"m mm mmm mmmm mmmmm", 45352, u"3 03 Mar March M"},
                      FormatCase{u"mmmm", 45300 + 300, u"November"},
                      FormatCase{u"y yy yyy yyyy", 45352, u"24 24 2024 2024"},
                      FormatCase{u"ddd d mmm yy", 45352, u"Fri 1 Mar 24"},
                      FormatCase{u"dddd", 45352, u"Friday"}, FormatCase{u"dddd", 1, u"Sunday"},
                      FormatCase{u"dddd", 0, u"Saturday"}, FormatCase{u"dddd", 61, u"Thursday"},
                      FormatCase{u"DD.MM.YYYY", 45352, u"01.03.2024"},
                      FormatCase{u"[$-409]mmmm d, yyyy", 45352, u"March 1, 2024"},
                      FormatCase{u"[Red]dd/mm/yyyy", 45352, u"01/03/2024", 10},
                      FormatCase{u"yyyy\"年\"m\"月\"d\"日\"", 45352, u"2024年3月1日"},
                      FormatCase{u"\"Day \"d", 45352, u"Day 1"},
                      FormatCase{u"yyyy-mm-dd", 2958465, u"9999-12-31"}));

INSTANTIATE_TEST_SUITE_P(
    Times, Dates,
    ::testing::Values(FormatCase{u"h:mm:ss", 0.5, u"12:00:00"}, FormatCase{u"hh:mm", 0.25, u"06:00"},
                      FormatCase{u"h:m", 0.51, u"12:14"}, FormatCase{u"m:s", 0.0215, u"30:58"},
                      FormatCase{u"h:mm:ss", seconds(3 * 3600 + 7 * 60 + 9), u"3:07:09"},
                      FormatCase{u"hh:mm AM/PM", 0, u"12:00 AM"},
                      FormatCase{u"hh:mm AM/PM", 0.5, u"12:00 PM"}, FormatCase{u"h AM/PM", 0.99, u"11 PM"},
                      FormatCase{u"h:mm am/pm", 0.25, u"6:00 AM"}, FormatCase{u"h:mm a/p", 0.75, u"6:00 p"},
                      FormatCase{u"h:mm A/P", 0.25, u"6:00 A"},
                      FormatCase{u"h:mm:ss.00", 0.5 + seconds(1.234), u"12:00:01.23"},
                      FormatCase{u"ss.000", seconds(1.2346), u"01.235"}, FormatCase{u"[h]:mm", 2.5, u"60:00"},
                      FormatCase{u"[mm]:ss", 0.05, u"72:00"}, FormatCase{u"[ss]", 0.01, u"864"},
                      FormatCase{u"[hh]:mm", 0.1, u"02:24"},
                      FormatCase{u"[h]:mm:ss", 45352.5, u"1088460:00:00"},
                      FormatCase{u"yyyy-mm-dd hh:mm:ss", 45352.75, u"2024-03-01 18:00:00"}));

INSTANTIATE_TEST_SUITE_P(
    RoundingCarries, Dates,
    ::testing::Values(
        // To the second, then up through minutes, hours and the day.
        FormatCase{u"h:mm:ss", seconds(59.6), u"0:01:00"},
        FormatCase{u"h:mm:ss", seconds(3599.5), u"1:00:00"},
        FormatCase{u"d h:mm:ss", 1 + seconds(86399.7), u"2 0:00:00"},
        FormatCase{u"yyyy-mm-dd hh:mm:ss", 45351 + seconds(86399.5), u"2024-03-01 00:00:00"},
        FormatCase{u"yyyy-mm-dd", 366 + seconds(86399.9), u"1901-01-01"},
        // Minutes alone show what the rounded second truncates to.
        FormatCase{u"h:mm", seconds(43199.4), u"11:59"}, FormatCase{u"h:mm", seconds(43199.6), u"12:00"},
        // Fractions of seconds round at their own digit.
        FormatCase{u"h:mm:ss.0", seconds(59.96), u"0:01:00.0"},
        FormatCase{u"mm:ss.00", seconds(59.994), u"00:59.99"},
        FormatCase{u"[h]:mm:ss", 1 + seconds(86399.999), u"48:00:00"},
        FormatCase{u"h:mm AM/PM", seconds(43199.8), u"12:00 PM"}));

INSTANTIATE_TEST_SUITE_P(
    System1904, Dates,
    ::testing::Values(FormatCase{u"yyyy-mm-dd", 0, u"1904-01-01", std::nullopt, k_1904},
                      FormatCase{u"yyyy-mm-dd", 45352 - 1462, u"2024-03-01", std::nullopt, k_1904},
                      FormatCase{u"dddd", 0, u"Friday", std::nullopt, k_1904},
                      FormatCase{u"dddd", 45352 - 1462, u"Friday", std::nullopt, k_1904},
                      FormatCase{u"m/d/yy h:mm", 1.5, u"1/2/04 12:00", std::nullopt, k_1904},
                      FormatCase{u"m/d/yyyy", 59, u"2/29/1904", std::nullopt, k_1904},
                      FormatCase{u"yyyy-mm-dd", 2958465 - 1462, u"9999-12-31", std::nullopt, k_1904},
                      FormatCase{u"yyyy-mm-dd", 2958465 - 1461, u"#", std::nullopt, k_1904}));

INSTANTIATE_TEST_SUITE_P(OutOfRange, Dates,
                         ::testing::Values(FormatCase{u"yyyy-mm-dd", -1, u"#"},
                                           FormatCase{u"h:mm", -0.5, u"#"}, FormatCase{u"[h]:mm", -0.5, u"#"},
                                           FormatCase{u"yyyy-mm-dd", 2958466, u"#"},
                                           FormatCase{u"yyyy-mm-dd", 2958465 + seconds(86399.6), u"#"},
                                           FormatCase{u"[Red]d/m/yy", -1, u"#", 10},
                                           // A section of its own for negative numbers shows them.
                                           FormatCase{u"yyyy;\"before\"", -1, u"before"},
                                           FormatCase{u"yyyy", 1e300, u"#"}));

TEST(Dates, values_out_of_range_are_one_fill_of_hashes) {
    Shown shown = NumberFormat::parse(u"yyyy-mm-dd").format_number(-1, k_1900);
    EXPECT_TRUE(shown.cannot_show());
    ASSERT_EQ(shown.pieces.size(), 1u);
    EXPECT_EQ(shown.pieces[0].kind, PieceKind::Fill);
    EXPECT_EQ(utf8(shown.pieces[0].text), "#");
    EXPECT_FALSE(NumberFormat::parse(u"yyyy-mm-dd").format_number(1, k_1900).cannot_show());
}

TEST(Dates, the_first_section_decides_whether_a_format_shows_dates) {
    struct Case {
        const char16_t* code;
        bool date;
    };
    const Case cases[] = {
        {u"h:mm", true},   {u"[h]", true},      {u"[Red]d/m", true},  {u"AM/PM", true},
        {u"yyyy;0", true}, {u"0;d", false},     {u"0.00", false},     {u"\"d\"0", false},
        {u"\\h0", false},  {u"General", false}, {u"[$-409]0", false}, {u"@", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberFormat::parse(c.code).is_date(), c.date) << utf8(c.code);
        EXPECT_EQ(model::is_date_format(std::u16string_view(c.code)), c.date) << utf8(c.code) << " (model)";
    }
}

} // namespace
