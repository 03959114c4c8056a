#include "numfmt/number_format.h"

#include "format_case.h"

#include "model/style_tables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sheetserver;
using namespace sheetserver::numfmt;
using numfmt::testing::FormatCase;
using numfmt::testing::utf8;

namespace {

const std::optional<uint8_t> k_none = std::nullopt;

class Numbers : public ::testing::TestWithParam<FormatCase> {};
TEST_P(Numbers, show_as_the_server_does) {
    numfmt::testing::expect_shown(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    FixedDecimals, Numbers,
    ::testing::Values(FormatCase{u"0", 0, u"0"}, FormatCase{u"0", 1.5, u"2"}, FormatCase{u"0", 2.5, u"3"},
                      FormatCase{u"0", -1.5, u"-2"}, FormatCase{u"0", -0.4, u"-0"},
                      FormatCase{u"0.00", 2.675, u"2.68"}, FormatCase{u"0.00", 1.005, u"1.01"},
                      FormatCase{u"0.00", 0.125, u"0.13"}, FormatCase{u"0.00", -3, u"-3.00"},
                      FormatCase{u"0.00", 9.999, u"10.00"},
                      FormatCase{u"0.0", 1e20, u"100000000000000000000.0"},
                      FormatCase{u"0", 123456789012345678.0, u"123456789012346000"},
                      FormatCase{u"000", 7, u"007"}, FormatCase{u"00.000", 3.14159, u"03.142"},
                      FormatCase{u".00", 12.5, u"12.50"}, FormatCase{u".00", 0.5, u".50"},
                      FormatCase{u"0.0000000000000000", 0.1 + 0.2, u"0.3000000000000000"}));

INSTANTIATE_TEST_SUITE_P(Placeholders, Numbers,
                         ::testing::Values(FormatCase{u"#", 0, u""}, FormatCase{u"#.##", 0, u"."},
                                           FormatCase{u"#.##", 1.5, u"1.5"}, FormatCase{u"0.##", 2, u"2."},
                                           FormatCase{u"#.0#", 0.5, u".5"},
                                           FormatCase{u"0.0#", 1.256, u"1.26"},
                                           FormatCase{u"0.0#", 1.2, u"1.2"},
                                           FormatCase{u"???.???", 1.5, u"  1.5  "},
                                           FormatCase{u"0.0?", 1.5, u"1.5 "}, FormatCase{u"##0", 5, u"5"},
                                           FormatCase{u"?0", 5, u" 5"}, FormatCase{u"#0", 123, u"123"},
                                           // Characters among the digits stay where the code has them.
                                           FormatCase{u"000-00-0000", 123456789, u"123-45-6789"},
                                           FormatCase{u"(000) 000-0000", 5551234567, u"(555) 123-4567"},
                                           FormatCase{u"0-0", 12345, u"1234-5"}));

INSTANTIATE_TEST_SUITE_P(
    Thousands, Numbers,
    ::testing::Values(FormatCase{u"#,##0", 1234567.891, u"1,234,568"}, FormatCase{u"#,##0", 999, u"999"},
                      FormatCase{u"#,##0", 1000, u"1,000"}, FormatCase{u"#,##0", -1234, u"-1,234"},
                      FormatCase{u"#,##0", 0, u"0"}, FormatCase{u"#,###", 0, u""},
                      FormatCase{u"#,##0.00", 1234.5, u"1,234.50"}, FormatCase{u"0,000", 5, u"0,005"},
                      FormatCase{u"#,##0", 1e15, u"1,000,000,000,000,000"},
                      // Commas after the digits divide by a thousand each.
                      FormatCase{u"#,##0,", 1234567, u"1,235"}, FormatCase{u"0.0,,", 1234567, u"1.2"},
                      FormatCase{u"0,\"K\"", 1500, u"2K"},
                      FormatCase{u"#,##0.0,,\" M\"", 9876543210, u"9,876.5 M"},
                      FormatCase{u"\",\"0", 5, u",5"}));

INSTANTIATE_TEST_SUITE_P(Percent, Numbers,
                         ::testing::Values(FormatCase{u"0%", 0.5, u"50%"},
                                           FormatCase{u"0.00%", 0.12345, u"12.35%"},
                                           FormatCase{u"0%", -0.071, u"-7%"},
                                           FormatCase{u"0.0%%", 0.01, u"100.0%%"},
                                           FormatCase{u"0%", 0.07, u"7%"}));

INSTANTIATE_TEST_SUITE_P(
    Scientific, Numbers,
    ::testing::Values(
        FormatCase{u"0.00E+00", 12345, u"1.23E+04"}, FormatCase{u"0.00E+00", 0.00012345, u"1.23E-04"},
        FormatCase{u"0.00E+00", 0, u"0.00E+00"}, FormatCase{u"0.00E+00", -12345, u"-1.23E+04"},
        FormatCase{u"0.00E+00", 9.996, u"1.00E+01"}, FormatCase{u"0.00E-00", 12345, u"1.23E04"},
        FormatCase{u"0.00E-00", 0.012, u"1.20E-02"}, FormatCase{u"0.0E+0", 1e100, u"1.0E+100"},
        FormatCase{u"00.00E+00", 12345, u"01.23E+04"}, FormatCase{u"00.00E+00", 123456, u"12.35E+04"},
        FormatCase{u"0.00e+00", 5, u"5.00E+00"}, FormatCase{u"#.###E+00", 1950000000000, u"1.95E+12"},
        FormatCase{u"0.00E+000", 1950000000000, u"1.95E+012"},
        // "##0.0E+0" keeps the exponent a multiple of three.
        FormatCase{u"##0.0E+0", 12345, u"12.3E+3"}, FormatCase{u"##0.0E+0", 1234567, u"1.2E+6"},
        FormatCase{u"##0.0E+0", 123, u"123.0E+0"}, FormatCase{u"##0.0E+0", 0.001234, u"1.2E-3"},
        FormatCase{u"##0.0E+0", 999.96, u"1.0E+3"}, FormatCase{u"##0.0E+0", 0.012, u"12.0E-3"}));

INSTANTIATE_TEST_SUITE_P(
    Fractions, Numbers,
    ::testing::Values(FormatCase{u"# ?/?", 1.5, u"1 1/2"}, FormatCase{u"# ?/?", 0.5, u" 1/2"},
                      FormatCase{u"# ?/?", 3, u"3    "}, FormatCase{u"# ?/?", 0, u"0    "},
                      FormatCase{u"# ?/?", -2.25, u"-2 1/4"}, FormatCase{u"# ?/?", 0.333, u" 1/3"},
                      FormatCase{u"# ?/?", 2.96, u"3    "}, FormatCase{u"# ?\?/??", 3.14159265, u"3 14/99"},
                      FormatCase{u"# ?\?/??", 1.25, u"1  1/4 "},
                      FormatCase{u"# ??\?/???", 3.14159265, u"3  16/113"}, FormatCase{u"?/?", 1.25, u"5/4"},
                      FormatCase{u"?/?", 0, u"0/1"}, FormatCase{u"?\?/??", 0.1, u" 1/10"},
                      FormatCase{u"# ?/8", 1.3, u"1 2/8"}, FormatCase{u"# ?/8", 1.99, u"2    "},
                      FormatCase{u"?/4", 2.5, u"10/4"}, FormatCase{u"# ?\?/16", 0.5, u"  8/16"},
                      FormatCase{u"0 ?/?", 0.5, u"0 1/2"}, FormatCase{u"#,##0 ?/?", 1234.5, u"1,234 1/2"},
                      FormatCase{u"# ?/10", 0.35, u" 4/10"}));

INSTANTIATE_TEST_SUITE_P(
    Literals, Numbers,
    ::testing::Values(FormatCase{u"\"Total: \"0", 5, u"Total: 5"}, FormatCase{u"0\" units\"", 3, u"3 units"},
                      FormatCase{u"\\$0.00", 5, u"$5.00"}, FormatCase{u"$0.00", 5, u"$5.00"},
                      FormatCase{u"$#,##0", -5, u"-$5"}, FormatCase{u"(0)", -5, u"-(5)"},
                      FormatCase{u"+0;-0;0", 5, u"+5"}, FormatCase{u"0 \"m\"", 2, u"2 m"},
                      FormatCase{u"\\h0", 1, u"h1"}, FormatCase{u"0:0", 12, u"1:2"},
                      FormatCase{u"[$€-407] #,##0.00", 1234.5, u"€ 1,234.50"},
                      FormatCase{u"#,##0.00 [$€-407]", 1234.5, u"1,234.50 €"},
                      FormatCase{u"[$-409]0.0", 2, u"2.0"}, FormatCase{u"[$USD] 0", 2, u"USD 2"},
                      FormatCase{u"General", 1234.5, u"1234.5"}, FormatCase{u"general", -0.5, u"-0.5"},
                      FormatCase{u"General\" kg\"", 2.5, u"2.5 kg"}, FormatCase{u"", 7, u"7"},
                      FormatCase{u"\"nothing\"", 7, u"nothing"}, FormatCase{u"0_)", 5, u"5 "},
                      FormatCase{u"*-0", 5, u"-5"}, FormatCase{u"[DBNum1]0", 5, u"5"}));

INSTANTIATE_TEST_SUITE_P(
    Sections, Numbers,
    ::testing::Values(FormatCase{u"0.00;(0.00)", -1.5, u"(1.50)"}, FormatCase{u"0.00;(0.00)", 1.5, u"1.50"},
                      FormatCase{u"0.00;(0.00)", 0, u"0.00"}, FormatCase{u"0;-0", -3, u"-3"},
                      FormatCase{u"0;0", -3, u"3"}, FormatCase{u"0;(0);\"zero\"", 0, u"zero"},
                      FormatCase{u"0;(0);\"zero\"", -2, u"(2)"}, FormatCase{u"0;(0);\"zero\"", 2, u"2"},
                      FormatCase{u"0;;", -2, u""}, FormatCase{u";;;", 5, u""},
                      FormatCase{u"0;(0);0;@", -0.4, u"(0)"},
                      FormatCase{u"General;[Red]-General", -12.5, u"-12.5", 10},
                      FormatCase{u"0.0;@", -2, u"-2.0"}, FormatCase{u"@", 1.5, u"1.5"},
                      FormatCase{u"\"Name: \"@", -3, u"-3"}));

INSTANTIATE_TEST_SUITE_P(
    Conditions, Numbers,
    ::testing::Values(
        FormatCase{u"[>100]0;0.0", 150, u"150"}, FormatCase{u"[>100]0;0.0", 50, u"50.0"},
        FormatCase{u"[>100]0;0.0", -5, u"5.0"}, FormatCase{u"[<=0]\"none\";0", 0, u"none"},
        FormatCase{u"[<=0]\"none\";0", -5, u"none"}, FormatCase{u"[<=0]\"none\";0", 5, u"5"},
        FormatCase{u"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", 2500000, u"2.5M"},
        FormatCase{u"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", 2500, u"2.5K"},
        FormatCase{u"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", 250, u"250"},
        FormatCase{u"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", -250, u"-250"},
        FormatCase{u"[Red][<0]0;[Blue][>0]0;0", -5, u"5", 10}, FormatCase{u"[>0]0;[<0](0)", -5, u"(5)"},
        FormatCase{u"[=1]\"one\";[=2]\"two\";0", 2, u"two"},
        FormatCase{u"[=1]\"one\";[=2]\"two\";0", 3, u"3"}, FormatCase{u"[<>0]0;\"zero\"", 0, u"zero"},
        FormatCase{u"[< -5 ]\"low\";0", -6, u"low"}, FormatCase{u"[>1e3]\"big\";0", 1001, u"big"},
        FormatCase{u"[>=0]0;[>-5]\"small\";0", -3, u"-small"},
        // No section takes the value: General shows it.
        FormatCase{u"[>100]0.0;[<-100]0.0", 5.25, u"5.25"}, FormatCase{u"[>100]0.0", 5.25, u"5.25"}));

INSTANTIATE_TEST_SUITE_P(
    Colours, Numbers,
    ::testing::Values(FormatCase{u"[Black]0", 1, u"1", 8}, FormatCase{u"[White]0", 1, u"1", 9},
                      FormatCase{u"[Red]0", 1, u"1", 10}, FormatCase{u"[Green]0", 1, u"1", 11},
                      FormatCase{u"[Blue]0", 1, u"1", 12}, FormatCase{u"[Yellow]0", 1, u"1", 13},
                      FormatCase{u"[Magenta]0", 1, u"1", 14}, FormatCase{u"[Cyan]0", 1, u"1", 15},
                      FormatCase{u"[RED]0", 1, u"1", 10}, FormatCase{u"[blue]0", 1, u"1", 12},
                      FormatCase{u"[Color1]0", 1, u"1", 8}, FormatCase{u"[Color10]0", 1, u"1", 17},
                      FormatCase{u"[color56]0", 1, u"1", 63}, FormatCase{u"[Color 7]0", 1, u"1", 14},
                      FormatCase{u"0;[Red]0", 1, u"1", k_none}, FormatCase{u"0;[Red]0", -1, u"1", 10},
                      FormatCase{u"[Green]0;[Red]0;[Blue]0", 0, u"0", 12},
                      FormatCase{u"[Red]General", 3, u"3", 10},
                      FormatCase{u"#,##0.00;[Red]-#,##0.00", -1234.5, u"-1,234.50", 10},
                      FormatCase{u"[Red][>5]0;0", 9, u"9", 10}, FormatCase{u"[>5][Red]0;0", 9, u"9", 10}));

struct PiecesCase {
    const char16_t* code;
    double value;
    std::vector<Piece> pieces;
};

class Pieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(Pieces, spaces_and_fills_are_pieces_of_their_own) {
    const PiecesCase& c = GetParam();
    Shown shown = NumberFormat::parse(c.code).format_number(c.value, model::DateSystem::System1900);
    ASSERT_EQ(shown.pieces.size(), c.pieces.size()) << utf8(c.code) << " gave " << utf8(shown.plain());
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        EXPECT_EQ(shown.pieces[i].kind, c.pieces[i].kind) << utf8(c.code) << " piece " << i;
        EXPECT_EQ(utf8(shown.pieces[i].text), utf8(c.pieces[i].text)) << utf8(c.code) << " piece " << i;
    }
}

constexpr PieceKind k_text = PieceKind::Text;
constexpr PieceKind k_space = PieceKind::Space;
constexpr PieceKind k_fill = PieceKind::Fill;

INSTANTIATE_TEST_SUITE_P(
    Cases, Pieces,
    ::testing::Values(
        PiecesCase{u"#,##0_);(#,##0)", 1234, {{k_text, u"1,234"}, {k_space, u")"}}},
        PiecesCase{u"#,##0_);(#,##0)", -1234, {{k_text, u"(1,234)"}}},
        PiecesCase{u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
                   0,
                   {{k_space, u"("}, {k_fill, u" "}, {k_text, u"-"}, {k_space, u")"}}},
        PiecesCase{u"_(\"$\"* #,##0.00_)",
                   5,
                   {{k_space, u"("}, {k_text, u"$"}, {k_fill, u" "}, {k_text, u"5.00"}, {k_space, u")"}}},
        PiecesCase{u"0*.", 5, {{k_text, u"5"}, {k_fill, u"."}}},
        // One fill per value: a second one is dropped.
        PiecesCase{u"*-0*=", 5, {{k_fill, u"-"}, {k_text, u"5"}}}, PiecesCase{u"0", 5, {{k_text, u"5"}}}));

struct TextCase {
    const char16_t* code;
    const char16_t* text;
    const char16_t* expected;
    std::optional<uint8_t> colour = std::nullopt;
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, go_through_the_text_section) {
    const TextCase& c = GetParam();
    NumberFormat format = NumberFormat::parse(c.code);
    EXPECT_TRUE(format.is_valid()) << utf8(c.code);
    Shown shown = format.format_text(c.text);
    EXPECT_EQ(utf8(shown.plain()), utf8(c.expected)) << utf8(c.code);
    EXPECT_EQ(shown.colour_index, c.colour) << utf8(c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, Texts,
                         ::testing::Values(TextCase{u"@", u"abc", u"abc"}, TextCase{u"0.00", u"abc", u"abc"},
                                           TextCase{u"\"Name: \"@", u"Ann", u"Name: Ann"},
                                           TextCase{u"0;0;0;[Blue]\"<\"@\">\"", u"x", u"<x>", 12},
                                           TextCase{u"0;0;0;\"fixed\"", u"x", u"fixed"},
                                           TextCase{u";;;", u"hidden", u""}, TextCase{u"@@", u"ab", u"abab"},
                                           TextCase{u"0.0;@\" kg\"", u"5", u"5 kg"},
                                           TextCase{u"_(@_)", u"t", u" t "},
                                           TextCase{u"[Red]@", u"t", u"t", 10},
                                           TextCase{u"General;General;General;General\"!\"", u"t", u"t!"}));

TEST(BuiltinFormats, show_their_codes_and_general_for_ids_without_one) {
    struct Case {
        uint16_t id;
        double value;
        const char16_t* expected;
        std::optional<uint8_t> colour;
    };
    const Case cases[] = {
        {0, 1234.5, u"1234.5", k_none},
        {1, 1234.5, u"1235", k_none},
        {2, 1234.5, u"1234.50", k_none},
        {3, 1234.5, u"1,235", k_none},
        {4, -1234.5, u"-1,234.50", k_none},
        {5, -1234, u"($1,234)", k_none},
        {5, 1234, u"$1,234 ", k_none},
        {6, -1234, u"($1,234)", 10},
        {7, 1234.5, u"$1,234.50 ", k_none},
        {8, -0.5, u"($0.50)", 10},
        {9, 0.256, u"26%", k_none},
        {10, 0.256, u"25.60%", k_none},
        {11, 1234.5, u"1.23E+03", k_none},
        {12, 1.5, u"1 1/2", k_none},
        {13, 0.3, u"  3/10", k_none},
        {14, 45352, u"3/1/2024", k_none},
        {15, 45352, u"1-Mar-24", k_none},
        {16, 45352, u"1-Mar", k_none},
        {17, 45352, u"Mar-24", k_none},
        {18, 0.75, u"6:00 PM", k_none},
        {19, 0.5, u"12:00:00 PM", k_none},
        {20, 0.75, u"18:00", k_none},
        {21, 0.75, u"18:00:00", k_none},
        {22, 45352.75, u"3/1/2024 18:00", k_none},
        {23, 5.5, u"5.5", k_none},
        {36, 5.5, u"5.5", k_none},
        {37, -1234, u"(1,234)", k_none},
        {38, -1234, u"(1,234)", 10},
        {39, 1234, u"1,234.00 ", k_none},
        {40, -1234, u"(1,234.00)", 10},
        {41, 1234, u"  1,234 ", k_none},
        {41, 0, u"  - ", k_none},
        {42, -1234, u" $ (1,234)", k_none},
        {43, 0, u"  -   ", k_none},
        {44, 1234.5, u" $ 1,234.50 ", k_none},
        {45, 0.0215, u"30:58", k_none},
        {46, 1.5, u"36:00:00", k_none},
        {47, 0.00076736111, u"01:06.3", k_none},
        {48, 12345, u"12.3E+3", k_none},
        {49, 12.5, u"12.5", k_none},
        {50, 7, u"7", k_none},
        {164, 7, u"7", k_none},
    };
    for (const Case& c : cases) {
        NumberFormat format = NumberFormat::builtin(c.id);
        Shown shown = format.format_number(c.value, model::DateSystem::System1900);
        EXPECT_EQ(utf8(shown.plain()), utf8(c.expected)) << "id " << c.id << " with " << c.value;
        EXPECT_EQ(shown.colour_index, c.colour) << "id " << c.id;
        EXPECT_EQ(format.is_date(),
                  model::is_date_format(c.id) && !model::builtin_number_format(c.id).empty())
            << "id " << c.id;
    }
}

TEST(BuiltinFormats, every_code_of_the_table_is_understood) {
    for (uint16_t id = 0; id < 50; ++id) {
        std::u16string_view code = model::builtin_number_format(id);
        if (!code.empty()) {
            EXPECT_TRUE(NumberFormat::parse(code).is_valid()) << "id " << id << ": " << utf8(code);
        }
    }
}

class BadCodes : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(BadCodes, fall_back_to_general) {
    NumberFormat format = NumberFormat::parse(GetParam());
    EXPECT_FALSE(format.is_valid()) << utf8(GetParam());
    EXPECT_FALSE(format.is_date()) << utf8(GetParam());
    Shown shown = format.format_number(-1234.5678, model::DateSystem::System1900);
    EXPECT_EQ(utf8(shown.plain()), "-1234.5678") << utf8(GetParam());
    EXPECT_EQ(shown.colour_index, std::nullopt);
    EXPECT_EQ(utf8(format.format_text(u"text").plain()), "text");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCodes,
                         ::testing::Values(u"\"unterminated", u"0.00\\", u"0_", u"0*", u"[Red0", u"[Purple]0",
                                           u"[Color0]0", u"[Color57]0", u"[Colorx]0", u"[>abc]0", u"[>]0",
                                           u"0;0;0;@;0", u"0.0E+", u"E+00", u"@;0", u"yyyy#",
                                           u"[h]:mm:ss.0000", u"[Unknown]0", u"[>1][<2]0", u"d General",
                                           u"0 ?/? 0"));

TEST(NumberFormats, copies_and_moves_keep_the_code) {
    NumberFormat original = NumberFormat::parse(u"[Red]0.0");
    NumberFormat copy = original;
    NumberFormat assigned;
    assigned = copy;
    NumberFormat moved = std::move(original);
    for (const NumberFormat* format : {&copy, &assigned, &moved}) {
        Shown shown = format->format_number(2, model::DateSystem::System1900);
        EXPECT_EQ(utf8(shown.plain()), "2.0");
        EXPECT_EQ(shown.colour_index, 10);
    }
    NumberFormat general;
    EXPECT_TRUE(general.is_valid());
    EXPECT_EQ(utf8(general.format_number(0.5, model::DateSystem::System1900).plain()), "0.5");
}

TEST(NumberFormats, values_that_are_no_numbers_show_as_num_error) {
    for (const char16_t* code : {u"General", u"0.00", u"# ?/?", u"yyyy-mm-dd", u"[>0]0;0"})
        for (double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            EXPECT_EQ(
                utf8(NumberFormat::parse(code).format_number(value, model::DateSystem::System1900).plain()),
                "#NUM!")
                << utf8(code) << " with " << value;
        }
}

TEST(NumberFormats, say_so_when_numbers_show_as_general_alone) {
    for (const char16_t* code :
         {u"General", u"general", u"", u"[Blue]General", u"@", u"\"x\"@", u"[Purple]0"})
        EXPECT_TRUE(NumberFormat::parse(code).is_general()) << utf8(code);
    for (const char16_t* code :
         {u"0", u"General\" kg\"", u"General;-General", u"[>0]General", u"yyyy", u"General_)", u";;;"})
        EXPECT_FALSE(NumberFormat::parse(code).is_general()) << utf8(code);
    EXPECT_TRUE(NumberFormat().is_general());
    EXPECT_TRUE(NumberFormat::builtin(0).is_general());
    EXPECT_TRUE(NumberFormat::builtin(49).is_general());
    EXPECT_FALSE(NumberFormat::builtin(2).is_general());
}

TEST(NumberFormats, general_width_reaches_general_sections) {
    NumberFormat general;
    EXPECT_EQ(utf8(general.format_number(1234.5678, model::DateSystem::System1900, 6).plain()), "1234.6");
    EXPECT_EQ(utf8(NumberFormat::parse(u"[Blue]General")
                       .format_number(123456789012.0, model::DateSystem::System1900, 8)
                       .plain()),
              "1.23E+11");
}

TEST(NumberFormats, a_number_shows_no_hashes_of_its_own) {
    EXPECT_FALSE(NumberFormat::parse(u"\"#\"").format_number(5, model::DateSystem::System1900).cannot_show());
    EXPECT_FALSE(NumberFormat::parse(u"[>100]0;[<-100]0")
                     .format_number(5, model::DateSystem::System1900)
                     .cannot_show());
}

} // namespace

namespace {

// Codes come from files: every cut of a long code, and every code with one character replaced,
// parses to something that formats without reading past its own text.
TEST(NumberFormats, cut_and_damaged_codes_still_format) {
    const std::u16string codes[] = {
        u"_(\"$\"* #,##0.00_);[Red]_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\\?_);_(@_)",
        u"[$-409]dddd, mmmm dd, yyyy h:mm:ss.000 AM/PM;@",
        u"[>=1000000][Color12]#,##0.0,,\"M\";[<=-5]0.0E+00;# ?\?/16",
        u"[h]:mm:ss.00;[Blue]\\-[mm]:ss;0%;*-@_)",
    };
    const char16_t replacements[] = {u'"', u'[', u']', u'\\', u'_', u'*', u';', u'/', u'.', u'E', u'@', u'0'};
    const double values[] = {-1234.5678, 0, 0.999999, 45352.75, 1e300};
    auto exercise = [&](const std::u16string& code) {
        NumberFormat format = NumberFormat::parse(code);
        for (double value : values) {
            Shown shown = format.format_number(value, model::DateSystem::System1904);
            if (!format.is_valid()) {
                EXPECT_EQ(shown.plain(), general_number(value)) << utf8(code);
            }
        }
        (void)format.format_text(u"text");
    };
    for (const std::u16string& code : codes) {
        for (size_t length = 0; length <= code.size(); ++length)
            exercise(code.substr(0, length));
        for (size_t at = 0; at < code.size(); ++at)
            for (char16_t replacement : replacements) {
                std::u16string damaged = code;
                damaged[at] = replacement;
                exercise(damaged);
            }
    }
}

} // namespace
