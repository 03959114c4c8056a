// Arrays of variants whose elements share strings: each string crosses the wire once, in the
// array's table of texts, and the decoded elements share the decoded string. References that name
// no text of the table, and tables that break the format, are refused without reading past the
// bytes or leaving anything allocated (the sanitizer build checks both).
#include "codec_test_support.h"
#include "plain_variant.h"
#include "variant_array_pieces.h"
#include "variant_codec.h"

#include "oleauto/oleauto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace oleauto::remoting {
namespace {

using codec_test::encoded;

const std::u16string k_long(32767, u'ж');

// A column of `count` cells as a range's value holds it: every third the long text (one string
// with an owner per element), every third a number, the others texts of their own.
VARIANT column_of_cells(ULONG count) {
    SAFEARRAYBOUND bound{count, 1};
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
    auto* elements = static_cast<VARIANT*>(data);
    BSTR shared = bstr_shared_from_u16(k_long);
    ULONG owners = 0;
    for (ULONG i = 0; i < count; ++i) {
        if (i % 3 == 0) {
            elements[i].vt = VT_BSTR;
            elements[i].bstrVal = shared;
            ++owners;
        } else if (i % 3 == 1) {
            elements[i].vt = VT_R8;
            elements[i].dblVal = double(i);
        } else {
            elements[i].vt = VT_BSTR;
            elements[i].bstrVal = bstr_from_u16(u"r" + std::u16string(1, char16_t(u'a' + i % 26)));
        }
    }
    bstr_share(shared, owners - 1);
    SafeArrayUnaccessData(value.parray);
    return value;
}

// Decodes `bytes`, which must be read to their end.
HRESULT decode(const std::vector<std::uint8_t>& bytes, VARIANT& out) {
    bool whole = false;
    HRESULT hr = codec_test::decode(bytes, out, &whole);
    if (SUCCEEDED(hr) && !whole)
        hr = RPC_E_INVALID_DATA;
    return hr;
}

// Below and above the size from which arrays are coded in pieces.
class SharedTextArrays : public testing::TestWithParam<ULONG> {};

TEST_P(SharedTextArrays, cross_once_and_come_back_shared) {
    const ULONG count = GetParam();
    VARIANT value = column_of_cells(count);
    const std::vector<std::uint8_t> bytes = encoded(value);
    // The long text once; each of its elements a type and a number.
    EXPECT_LT(bytes.size(), k_long.size() * 2 + std::size_t(count) * 12);

    VARIANT back;
    ASSERT_EQ(decode(bytes, back), S_OK);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(back.parray, &data), S_OK);
    const auto* elements = static_cast<const VARIANT*>(data);
    for (ULONG i = 0; i < count; ++i) {
        ASSERT_EQ(elements[i].vt, i % 3 == 1 ? VT_R8 : VT_BSTR) << i;
        if (i % 3 == 0) {
            ASSERT_EQ(elements[i].bstrVal, elements[0].bstrVal) << "element " << i << " has a copy";
        } else if (i % 3 == 2) {
            ASSERT_EQ(bstr_view(elements[i].bstrVal), u"r" + std::u16string(1, char16_t(u'a' + i % 26)));
        }
    }
    EXPECT_TRUE(bstr_view(elements[0].bstrVal) == k_long);
    EXPECT_TRUE(bstr_is_shared(elements[0].bstrVal));
    SafeArrayUnaccessData(back.parray);
    // Freed as any array: each element gives up its owner, the last frees the text.
    EXPECT_EQ(VariantClear(&back), S_OK);
    EXPECT_EQ(VariantClear(&value), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharedTextArrays, testing::Values(ULONG(7), ULONG(1000), ULONG(400000)));

// A large array with an element of a kind the pieces do not write (a 16-bit integer) is coded
// element by element, its shared text still once.
TEST(SharedTextWire, a_large_array_not_all_plain_still_carries_its_shared_text_once) {
    const ULONG count = 400000;
    VARIANT value = column_of_cells(count);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
    static_cast<VARIANT*>(data)[count - 3].vt = VT_I2; // a number's slot: count - 3 is 1 modulo 3
    static_cast<VARIANT*>(data)[count - 3].iVal = 7;
    SafeArrayUnaccessData(value.parray);
    const std::vector<std::uint8_t> bytes = encoded(value);
    EXPECT_LT(bytes.size(), k_long.size() * 2 + std::size_t(count) * 12);

    VARIANT back;
    ASSERT_EQ(decode(bytes, back), S_OK);
    ASSERT_EQ(SafeArrayAccessData(back.parray, &data), S_OK);
    const auto* elements = static_cast<const VARIANT*>(data);
    EXPECT_EQ(elements[count - 3].vt, VT_I2);
    EXPECT_EQ(elements[count - 3].iVal, 7);
    EXPECT_EQ(elements[count - 1].bstrVal, elements[0].bstrVal); // count - 1 is 0 modulo 3
    EXPECT_TRUE(bstr_is_shared(elements[0].bstrVal));
    SafeArrayUnaccessData(back.parray);
    EXPECT_EQ(VariantClear(&back), S_OK);
    EXPECT_EQ(VariantClear(&value), S_OK);
}

// The bytes of a one-dimensional array of variants with a table of texts, built by hand.
struct HandMade {
    WireWriter writer;
    explicit HandMade(std::uint8_t present, std::uint32_t count, VARTYPE element = VT_VARIANT) {
        writer.u16(VT_ARRAY | element);
        writer.u8(present);
        writer.u16(1);
        writer.i32(0);
        writer.u32(count);
    }
    void text(std::u16string_view characters) {
        writer.u32(std::uint32_t(characters.size() * 2));
        writer.raw(characters.data(), characters.size() * 2);
    }
    void reference(std::uint32_t number) {
        writer.u16(text_reference_type);
        writer.u32(number);
    }
    std::vector<std::uint8_t> bytes() { return {writer.frame().begin() + 4, writer.frame().end()}; }
};

TEST(SharedTextWire, malformed_tables_and_references_are_refused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, HandMade& made) { cases.push_back({name, made.bytes()}); };
    {
        HandMade made(2, 2);
        made.writer.u32(1);
        made.text(u"one");
        made.reference(0);
        made.reference(1);
        add("a reference past the table", made);
    }
    {
        HandMade made(2, 1);
        made.writer.u32(1);
        made.text(u"one");
        made.reference(0xFFFFFFFF);
        add("a reference far past the table", made);
    }
    {
        HandMade made(1, 1);
        made.reference(0);
        add("a reference in an array without a table", made);
    }
    {
        HandMade made(2, 1);
        made.writer.u32(0);
        made.reference(0);
        add("an empty table", made);
    }
    {
        HandMade made(2, 1);
        made.writer.u32(1);
        made.writer.u32(null_string_marker);
        made.reference(0);
        add("a null text in the table", made);
    }
    {
        HandMade made(2, 1);
        made.writer.u32(1000000);
        made.text(u"one");
        add("a table longer than the bytes", made);
    }
    {
        HandMade made(2, 1, VT_BSTR);
        made.writer.u32(1);
        made.text(u"one");
        made.text(u"two");
        add("a table in an array of strings", made);
    }
    {
        HandMade made(3, 1);
        made.writer.u16(VT_EMPTY);
        add("an unknown kind of array", made);
    }
    {
        // Large enough for the decoder in pieces: the bad reference is the very last element.
        const std::uint32_t count = 300000;
        HandMade made(2, count);
        made.writer.u32(2);
        made.text(u"first text");
        made.text(u"second text");
        for (std::uint32_t i = 0; i + 1 < count; ++i)
            made.reference(i % 2);
        made.reference(2);
        add("a bad reference at the end of a large array", made);
    }
    for (const Case& c : cases) {
        VARIANT out;
        EXPECT_EQ(decode(c.bytes, out), RPC_E_INVALID_DATA) << c.name;
        EXPECT_EQ(out.vt, VT_EMPTY) << c.name;
    }

    // The same bytes as the last case but with a good reference: accepted, and shared.
    HandMade good(2, 2);
    good.writer.u32(1);
    good.text(u"first text");
    good.reference(0);
    good.reference(0);
    VARIANT out;
    ASSERT_EQ(decode(good.bytes(), out), S_OK);
    LONG at = 0;
    VARIANT element;
    VariantInit(&element);
    ASSERT_EQ(SafeArrayGetElement(out.parray, &at, &element), S_OK);
    EXPECT_EQ(bstr_view(element.bstrVal), u"first text");
    VariantClear(&element);
    VariantClear(&out);
}

} // namespace
} // namespace oleauto::remoting
