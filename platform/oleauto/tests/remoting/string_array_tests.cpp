// Arrays of strings (a buffer of cell texts) written and read in one pass, large ones in pieces
// over the cores: the bytes are those of encode_string() for each element in turn, every text
// comes back, and a broken frame fails cleanly (the sanitizer build checks that nothing decoded
// is left allocated).
#include "codec_test_support.h"
#include "remoting_fixture.h"
#include "variant_array_pieces.h"
#include "variant_codec.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace oleauto::remoting {
namespace {

using codec_test::body_of;
using codec_test::decode;
using codec_test::NoObjects;
using remoting_test::difference;
using remoting_test::OwnedVariant;

// Element i: texts of several lengths (odd byte counts, one longer than a block's largest string
// among them), empty and null strings.
BSTR text_of(std::size_t i) {
    switch (i % 7) {
    case 0:
        return nullptr;
    case 1:
        return SysAllocStringLen(u"", 0);
    case 2:
        return SysAllocStringByteLen("odd", 3);
    case 3:
        if (i % 5000 == 3)
            return SysAllocStringLen(std::u16string(3000, u'L').data(), 3000);
        [[fallthrough]];
    default: {
        std::u16string text = u"R" + std::u16string(i % 13, u'x');
        text.push_back(static_cast<char16_t>(u'0' + i % 10));
        return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    }
}

// A rows × 2 array of strings from (0, 1).
VARIANT make_strings(std::size_t count) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(count / 2), 0}, {2, 1}};
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = SafeArrayCreate(VT_BSTR, 2, bounds);
    BSTR* cells = nullptr;
    SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&cells));
    const std::size_t made = count / 2 * 2;
    for (std::size_t i = 0; i + 1 < made; ++i)
        cells[i] = text_of(i);
    cells[made - 1] = SysAllocString(u"last"); // a text of some characters ends every array
    SafeArrayUnaccessData(value.parray);
    return value;
}

// The array's header as the format lays it out, then every string encoded alone.
std::vector<std::uint8_t> element_by_element(const VARIANT& value) {
    WireWriter writer;
    SAFEARRAY* psa = value.parray;
    codec_test::write_array_header(writer, value);
    BSTR* cells = nullptr;
    SafeArrayAccessData(psa, reinterpret_cast<void**>(&cells));
    for (ULONGLONG i = 0; i < safearray_element_count(psa); ++i)
        encode_string(writer, cells[i]);
    SafeArrayUnaccessData(psa);
    return body_of(writer);
}

const struct {
    const char* name;
    std::size_t count;
} sizes[] = {
    {"one row", 2},
    {"just below the threshold for pieces", pieces_threshold - 2},
    {"several pieces", 8 * min_elements_per_piece + 6},
};

TEST(StringArrays, encode_as_string_by_string_and_come_back_equal) {
    NoObjects objects;
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        OwnedVariant sent;
        sent.value = make_strings(c.count);
        WireWriter writer;
        ASSERT_EQ(encode_variant(writer, sent.value, objects), S_OK);
        const std::vector<std::uint8_t> body = body_of(writer);
        ASSERT_EQ(body, element_by_element(sent.value));
        OwnedVariant got;
        bool whole = false;
        ASSERT_EQ(decode(body, got.value, &whole), S_OK);
        EXPECT_TRUE(whole);
        EXPECT_EQ(difference(sent.value, got.value), "");
    }
}

TEST(StringArrays, decoded_texts_are_each_their_own_and_may_be_freed_in_any_order) {
    OwnedVariant sent;
    sent.value = make_strings(3 * min_elements_per_piece + 4);
    NoObjects objects;
    WireWriter writer;
    ASSERT_EQ(encode_variant(writer, sent.value, objects), S_OK);
    OwnedVariant got;
    ASSERT_EQ(decode(body_of(writer), got.value), S_OK);
    BSTR* cells = nullptr;
    SafeArrayAccessData(got.value.parray, reinterpret_cast<void**>(&cells));
    const std::size_t count = safearray_element_count(got.value.parray);
    // Every other text taken out and freed from the end; the rest go with the array.
    for (std::size_t i = count; i-- > 0;)
        if (i % 2 && cells[i]) {
            EXPECT_FALSE(bstr_is_shared(cells[i]));
            cells[i][0] = u'W'; // one owner: its characters may be written
            SysFreeString(std::exchange(cells[i], nullptr));
        }
    SafeArrayUnaccessData(got.value.parray);
}

TEST(StringArrays, a_broken_frame_fails_cleanly) {
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        OwnedVariant sent;
        sent.value = make_strings(c.count);
        NoObjects objects;
        WireWriter writer;
        ASSERT_EQ(encode_variant(writer, sent.value, objects), S_OK);
        const std::vector<std::uint8_t> good = body_of(writer);
        // The last element is "last", its length 4 bytes before its characters.
        const std::size_t last_bytes = 8;
        const std::size_t last_length = good.size() - last_bytes - 4;
        auto set_u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
            std::memcpy(&b[at], &v, 4);
        };
        const struct {
            const char* name;
            std::function<void(std::vector<std::uint8_t>&)> breakage;
        } cases[] = {
            {"cut inside the last text", [](auto& b) { b.resize(b.size() - 1); }},
            {"cut inside the last length", [&](auto& b) { b.resize(last_length + 2); }},
            {"a length past the end",
             [&](auto& b) { set_u32(b, last_length, std::uint32_t(last_bytes + 1)); }},
            {"a length of a gigabyte", [&](auto& b) { set_u32(b, last_length, 1u << 30); }},
            {"cut inside the first element", [](auto& b) { b.resize(5 + 2 * 8 + 1); }},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(k.name);
            std::vector<std::uint8_t> body = good;
            k.breakage(body);
            codec_test::expect_refused(body);
        }
    }
}

} // namespace
} // namespace oleauto::remoting
