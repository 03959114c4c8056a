// UTF-8 and UTF-16: the cases where hand-written converters go wrong, and every short byte
// sequence decoded against Python's own decoder (Debian's /usr/bin/python3), which replaces
// ill-formed input the way Unicode recommends.
#include "text/utf.h"

#include "command_output.h"
#include "scratch_folder.h"

#include "hex_units.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using text_testing::hex_of;

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string replaced; // what the lenient form gives
    const char* refusal;     // what the strict form says, or null when it accepts
    std::size_t refused_at;
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, replaces_each_maximal_ill_formed_subpart_once_and_the_strict_form_names_it) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(hex_of(text::utf16_from_utf8(c.bytes)), hex_of(c.replaced));
    auto strict = text::strict_utf16_from_utf8(c.bytes);
    EXPECT_EQ(text::is_well_formed_utf8(c.bytes), c.refusal == nullptr);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(strict) << strict.error().message;
        EXPECT_EQ(hex_of(*strict), hex_of(c.replaced));
    } else {
        ASSERT_FALSE(strict);
        EXPECT_EQ(strict.error().message, c.refusal);
        EXPECT_EQ(strict.error().offset, c.refused_at);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    testing::Values(Utf8Case{"empty", "", u"", nullptr, 0},
                    Utf8Case{"ascii_with_nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), nullptr,
                             0},
                    Utf8Case{"cyrillic", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82", u"Отчёт", nullptr, 0},
                    Utf8Case{"three_bytes_at_the_end", "x\xE2\x82\xAC", u"x€", nullptr, 0},
                    Utf8Case{"astral_becomes_a_pair", "\xF0\x9F\x98\x80", u"\U0001F600", nullptr, 0},
                    Utf8Case{"last_scalar_value", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", nullptr, 0},
                    Utf8Case{"stray_continuation", "a\x80z", u"a\uFFFDz",
                             "the byte 0x80 at offset 1 begins no UTF-8 character", 1},
                    Utf8Case{"overlong_two_bytes", "\xC0\xAF", u"\uFFFD\uFFFD",
                             "the byte 0xC0 at offset 0 begins no UTF-8 character", 0},
                    Utf8Case{"overlong_three_bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD",
                             "the byte 0xE0 at offset 0 begins no UTF-8 character", 0},
                    Utf8Case{"encoded_surrogate", "\xED\xA0\x80.xls", u"\uFFFD\uFFFD\uFFFD.xls",
                             "the byte 0xED at offset 0 begins no UTF-8 character", 0},
                    Utf8Case{"past_the_last_scalar_value", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
                             "the byte 0xF4 at offset 0 begins no UTF-8 character", 0},
                    Utf8Case{"five_byte_form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
                             "the byte 0xF8 at offset 0 begins no UTF-8 character", 0},
                    Utf8Case{"interrupted_sequence_keeps_what_follows",
                             "\xE2\x82"
                             "A",
                             u"\uFFFD"
                             "A",
                             "the bytes 0xE2 0x82 at offset 0 begin no UTF-8 character", 0},
                    Utf8Case{"cut_by_the_end", "ab\xF0\x9F\x98", u"ab\uFFFD",
                             "the text ends inside a UTF-8 character (0xF0 0x9F 0x98 at offset 2)", 2},
                    Utf8Case{"latin1_name", "caf\xE9.xls", u"caf\uFFFD.xls",
                             "the byte 0xE9 at offset 3 begins no UTF-8 character", 3}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

struct Utf16Case {
    const char* name;
    std::u16string units;
    std::string replaced;
    const char* refusal;
};

class Utf16Encoding : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Encoding, replaces_a_lone_surrogate_and_the_strict_form_names_it) {
    const Utf16Case& c = GetParam();
    EXPECT_EQ(text::utf8_from_utf16(c.units), c.replaced);
    EXPECT_EQ(text::is_well_formed_utf16(c.units), c.refusal == nullptr);
    auto strict = text::strict_utf8_from_utf16(c.units);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(strict) << strict.error().message;
        EXPECT_EQ(*strict, c.replaced);
    } else {
        ASSERT_FALSE(strict);
        EXPECT_EQ(strict.error().message, c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Encoding,
    testing::Values(
        Utf16Case{"pair", u"a\U0001F600", "a\xF0\x9F\x98\x80", nullptr},
        Utf16Case{"last_bmp_character", u"\uFFFF", "\xEF\xBF\xBF", nullptr},
        Utf16Case{"high_at_the_end", u"a\xD800", "a\xEF\xBF\xBD", "a lone surrogate U+D800 at offset 1"},
        Utf16Case{"low_alone", u"\xDC00z", "\xEF\xBF\xBDz", "a lone surrogate U+DC00 at offset 0"},
        Utf16Case{"two_highs", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80",
                  "a lone surrogate U+D83D at offset 0"},
        Utf16Case{"reversed_pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD",
                  "a lone surrogate U+DE00 at offset 0"}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

TEST(Utf16Offsets, give_each_unit_the_byte_offset_of_its_character_and_last_the_length) {
    struct Case {
        std::u16string units;
        std::vector<unsigned> offsets;
    };
    const Case cases[] = {
        {u"", {0}},
        {u"ab", {0, 1, 2}},
        // One, two, three and four bytes; both units of the pair share their character's offset.
        {u"a\u00E9\u20AC\U0001F600z", {0, 1, 3, 6, 6, 10, 11}},
        // A lone surrogate is one U+FFFD of three bytes.
        {u"\xD800"
         u"a",
         {0, 3, 4}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> offsets{99};
        const std::string utf8 = text::utf8_from_utf16(c.units, offsets);
        EXPECT_EQ(utf8, text::utf8_from_utf16(c.units));
        EXPECT_EQ(offsets, c.offsets) << utf8;
    }
}

TEST(Utf8Append, appends_each_scalar_value_as_the_whole_text_would_encode_it) {
    std::string built = "x";
    for (char32_t code : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'})
        text::append_utf8(code, built);
    EXPECT_EQ(built, "x" + text::utf8_from_utf16(u"a\u00E9\u20AC\U0001F600"));
}

TEST(Utf16Buffer, never_needs_more_units_than_the_utf8_has_bytes) {
    // The caller's buffer is sized by the bytes: a replacement, a pair and plain text all fit.
    const std::string bytes = "\xF0\x9F\x98\x80\xE2\x82"
                              "a\x80";
    std::vector<char16_t> units(bytes.size() + 1, u'#');
    const std::size_t written = text::utf16_from_utf8(bytes, units.data());
    EXPECT_EQ(hex_of(std::u16string_view(units.data(), written)), hex_of(u"\U0001F600\uFFFDa\uFFFD"));
    EXPECT_EQ(units[bytes.size()], u'#');
    auto refused = text::strict_utf16_from_utf8(bytes, units.data());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().offset, 4u);
    auto accepted = text::strict_utf16_from_utf8("a\xC3\xA9", units.data());
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(hex_of(std::u16string_view(units.data(), *accepted)), hex_of(u"a\u00E9"));
}

std::string run(const std::string& command) {
    return test_support::command_output(command).text;
}

TEST(Utf8AgainstPython, every_sequence_of_up_to_three_telling_bytes_decodes_as_python_decodes_it) {
    // The bytes where the rules of well-formed UTF-8 change.
    const unsigned char telling[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                     0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    std::vector<std::string> cases;
    for (unsigned char a : telling) {
        cases.push_back(std::string(1, static_cast<char>(a)));
        for (unsigned char b : telling) {
            cases.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
            for (unsigned char c : telling)
                cases.push_back(
                    std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        }
    }
    // And four-byte forms around the edges of the astral planes.
    for (const char* four : {"\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                             "\xF3\xBF\xBF\xBF", "\xF1\x80\x80\x41", "\xF0\x9F\x98\x80\x80"})
        cases.push_back(four);

    test_support::ScratchFolder folder("utf-test");
    std::ofstream list(folder / "cases.txt");
    for (const std::string& bytes : cases) {
        for (unsigned char byte : bytes) {
            char two[4];
            std::snprintf(two, sizeof two, "%02x", byte);
            list << two;
        }
        list << '\n';
    }
    list.close();
    const std::string script =
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    try:\n"
        "        b.decode('utf-8'); ok = 1\n"
        "    except UnicodeDecodeError:\n"
        "        ok = 0\n"
        "    print(ok, b.decode('utf-8', 'replace').encode('utf-16-be').hex() or '-')\n";
    std::ofstream(folder / "decode.py") << script;
    std::istringstream answers(run("/usr/bin/python3 '" + (folder / "decode.py").string() + "' '" +
                                   (folder / "cases.txt").string() + "'"));
    std::size_t compared = 0;
    for (const std::string& bytes : cases) {
        int well_formed = -1;
        std::string expected;
        ASSERT_TRUE(answers >> well_formed >> expected) << "Debian's /usr/bin/python3 gave no answer";
        if (expected == "-")
            expected.clear();
        std::string shown;
        for (unsigned char byte : bytes)
            shown += std::to_string(byte) + " ";
        std::string decoded = hex_of(text::utf16_from_utf8(bytes));
        std::erase(decoded, ' '); // Python's hex has no separators
        EXPECT_EQ(decoded, expected) << "bytes " << shown;
        EXPECT_EQ(text::is_well_formed_utf8(bytes), well_formed == 1) << "bytes " << shown;
        EXPECT_EQ(static_cast<bool>(text::strict_utf16_from_utf8(bytes)), well_formed == 1)
            << "bytes " << shown;
        ++compared;
    }
    EXPECT_EQ(compared, cases.size());
}

TEST(Utf8AgainstPython, every_scalar_value_encodes_as_python_encodes_it_and_decodes_back) {
    std::u16string all;
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        if (code >= 0x10000) {
            all.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            all.push_back(static_cast<char16_t>(code));
        }
    }
    const std::string utf8 = text::utf8_from_utf16(all);
    EXPECT_EQ(text::utf16_from_utf8(utf8), all);
    test_support::ScratchFolder folder("utf-test");
    std::ofstream(folder / "all.txt", std::ios::binary) << utf8;
    const std::string script =
        "import sys\n"
        "want = ''.join(chr(c) for c in range(1, 0x110000) if not 0xD800 <= c <= 0xDFFF)\n"
        "print('same' if open(sys.argv[1], 'rb').read() == want.encode('utf-8') else 'differs')\n";
    std::ofstream(folder / "encode.py") << script;
    EXPECT_EQ(run("/usr/bin/python3 '" + (folder / "encode.py").string() + "' '" +
                  (folder / "all.txt").string() + "'"),
              "same\n");
}

} // namespace
