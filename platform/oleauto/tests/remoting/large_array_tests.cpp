// Arrays of variants large enough to be encoded and decoded in pieces over the cores: the bytes
// are those of the element-by-element encoding, every element comes back, an element of another
// kind sends the array down the sequential path, and a broken large frame fails cleanly (the
// sanitizer build checks that nothing decoded is left allocated).
#include "codec_test_support.h"
#include "remoting_fixture.h"
#include "variant_array_pieces.h"
#include "variant_codec.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oleauto::remoting {
namespace {

using codec_test::body_of;
using codec_test::decode;
using codec_test::encoded;
using codec_test::NoObjects;
using remoting_test::difference;
using remoting_test::OwnedVariant;

// Element i of a sheet-like array: every plain kind in turn, texts of several lengths (an odd byte
// count among them), empty and null texts.
void fill_plain(VARIANT& cell, std::size_t i) {
    switch (i % 11) {
    case 0:
    case 5:
        cell.vt = VT_R8;
        cell.dblVal = double(i) * 1.25 - 7;
        break;
    case 1:
    case 6: {
        std::u16string text(1, u'r');
        text.append(i % 23, u'x');
        text.push_back(static_cast<char16_t>(u'0' + i % 10));
        cell.vt = VT_BSTR;
        cell.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        break;
    }
    case 2:
        break; // VT_EMPTY
    case 3:
        cell.vt = VT_NULL;
        break;
    case 4:
        cell.vt = VT_BOOL;
        cell.boolVal = i % 2 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case 7:
        cell.vt = VT_I4;
        cell.lVal = -static_cast<LONG>(i);
        break;
    case 8:
        cell.vt = VT_ERROR;
        cell.scode = static_cast<SCODE>(0x800A07D0 + i % 40);
        break;
    case 9:
        cell.vt = VT_DATE;
        cell.date = 45000 + double(i) / 1024;
        break;
    default:
        cell.vt = VT_BSTR;
        cell.bstrVal = i % 2 ? nullptr : SysAllocStringByteLen("odd", i % 3 ? 3 : 0);
        break;
    }
}

// A rows × 3 array of variants from (-2, 1); `change` may replace elements after the fill.
VARIANT make_array(std::size_t count, const std::function<void(VARIANT*, std::size_t)>& change = {}) {
    const ULONG columns = 3;
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(count / columns), -2}, {columns, 1}};
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_VARIANT;
    value.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
    VARIANT* cells = nullptr;
    SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&cells));
    std::size_t made = count / columns * columns;
    for (std::size_t i = 0; i < made; ++i)
        fill_plain(cells[i], i);
    if (change)
        change(cells, made);
    SafeArrayUnaccessData(value.parray);
    return value;
}

// The array's header as the format lays it out, then every element encoded alone.
std::vector<std::uint8_t> element_by_element(const VARIANT& value) {
    NoObjects objects;
    WireWriter writer;
    SAFEARRAY* psa = value.parray;
    codec_test::write_array_header(writer, value);
    VARIANT* cells = nullptr;
    SafeArrayAccessData(psa, reinterpret_cast<void**>(&cells));
    for (ULONGLONG i = 0; i < safearray_element_count(psa); ++i)
        EXPECT_EQ(encode_variant(writer, cells[i], objects), S_OK) << "element " << i;
    SafeArrayUnaccessData(psa);
    return body_of(writer);
}

// The array encodes to the bytes the element-by-element codec writes, and decodes from them, the
// whole frame read, into an equal array.
void expect_same_bytes_and_round_trip(const VARIANT& sent) {
    std::vector<std::uint8_t> body = encoded(sent);
    ASSERT_EQ(body, element_by_element(sent));
    OwnedVariant got;
    bool whole = false;
    ASSERT_EQ(decode(body, got.value, &whole), S_OK);
    EXPECT_TRUE(whole);
    EXPECT_EQ(difference(sent, got.value), "");
}

struct SizeCase {
    const char* name;
    std::size_t count;
};

const SizeCase sizes[] = {
    {"just below the threshold", pieces_threshold - 1},
    {"at the threshold", pieces_threshold},
    {"several pieces", 8 * min_elements_per_piece + 5},
};

TEST(LargeVariantArrays, encode_as_element_by_element_and_come_back_equal) {
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.name);
        OwnedVariant sent;
        sent.value = make_array(c.count);
        expect_same_bytes_and_round_trip(sent.value);
    }
}

TEST(LargeVariantArrays, an_element_of_another_kind_sends_the_array_down_the_sequential_path) {
    struct Case {
        const char* name;
        std::function<void(VARIANT&)> make;
    } cases[] = {{"a null dispatch", [](VARIANT& v) { v.vt = VT_DISPATCH; }},
                 {"a nested array",
                  [](VARIANT& v) {
                      v.vt = VT_ARRAY | VT_I4;
                      v.parray = SafeArrayCreateVector(VT_I4, 0, 3);
                  }},
                 {"a VT_I2", [](VARIANT& v) {
                      v.vt = VT_I2;
                      v.iVal = -5;
                  }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedVariant sent;
        sent.value = make_array(3 * min_elements_per_piece + 7, [&](VARIANT* cells, std::size_t count) {
            VARIANT& middle = cells[count / 2];
            VariantClear(&middle);
            c.make(middle);
        });
        expect_same_bytes_and_round_trip(sent.value);
    }
}

// Where element `index` starts in an encoded array of plain variants.
std::size_t element_offset(const std::vector<std::uint8_t>& body, std::size_t index) {
    std::uint16_t dimensions = 0;
    std::memcpy(&dimensions, body.data() + 3, 2);
    std::size_t at = 5 + std::size_t(dimensions) * 8;
    for (std::size_t i = 0; i < index; ++i) {
        std::uint16_t vt = 0;
        std::memcpy(&vt, body.data() + at, 2);
        at += 2;
        if (vt == VT_BSTR) {
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, body.data() + at, 4);
            at += 4 + (bytes == null_string_marker ? 0 : bytes);
        } else {
            at += vt == VT_R8 || vt == VT_DATE    ? 8
                  : vt == VT_I4 || vt == VT_ERROR ? 4
                  : vt == VT_BOOL                 ? 2
                                                  : 0;
        }
    }
    return at;
}

TEST(LargeVariantArrays, a_broken_large_frame_fails_cleanly) {
    OwnedVariant sent;
    const std::size_t count = 8 * min_elements_per_piece + 2; // the last element is a text
    sent.value = make_array(count, [](VARIANT* cells, std::size_t made) {
        VariantClear(&cells[made - 1]);
        cells[made - 1].vt = VT_BSTR;
        cells[made - 1].bstrVal = SysAllocString(u"last");
    });
    const std::size_t made = safearray_element_count(sent.value.parray);
    const std::vector<std::uint8_t> good = encoded(sent.value);
    auto set_u16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
        std::memcpy(&b[at], &v, 2);
    };
    auto set_u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        std::memcpy(&b[at], &v, 4);
    };
    const std::size_t last = element_offset(good, made - 1);
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> breakage;
    } cases[] = {
        {"an unknown type in the middle", [&](auto& b) { set_u16(b, element_offset(b, made / 2), 0x7F); }},
        {"a by-reference type in the middle",
         [&](auto& b) { set_u16(b, element_offset(b, made / 2), VT_BYREF | VT_I4); }},
        {"a string length past the end in the last piece",
         [&](auto& b) { set_u32(b, last + 2, static_cast<std::uint32_t>(b.size() - last)); }},
        {"a string length of a gigabyte in the last piece", [&](auto& b) { set_u32(b, last + 2, 1u << 30); }},
        {"cut inside the last text", [&](auto& b) { b.resize(b.size() - 3); }},
        {"cut inside the first element", [&](auto& b) { b.resize(element_offset(b, 0) + 1); }},
        {"more rows than elements",
         [&](auto& b) {
             std::uint32_t rows = 0;
             std::memcpy(&rows, &b[5 + 4], 4);
             set_u32(b, 5 + 4, rows + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> body = good;
        c.breakage(body);
        codec_test::expect_refused(body);
    }
}

} // namespace
} // namespace oleauto::remoting

namespace remoting_test {
namespace {

// The same through the test server: the server decodes in pieces, echoes, encodes in pieces, and
// this process decodes the answer in pieces.
TEST_F(RemotingTest, a_large_array_of_variants_crosses_to_the_server_and_back) {
    OwnedVariant sent;
    sent.value = oleauto::remoting::make_array(8 * oleauto::remoting::min_elements_per_piece + 3);
    OwnedVariant got;
    ASSERT_EQ(call(m_root.get(), root_echo, DISPATCH_METHOD, {sent.value}, &got.value), S_OK);
    EXPECT_EQ(difference(sent.value, got.value), "");
}

} // namespace
} // namespace remoting_test
