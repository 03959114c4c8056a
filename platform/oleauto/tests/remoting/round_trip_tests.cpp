// Values crossing to the test server and back whole: every variant type, arrays of every element
// type in several shapes, by-reference arguments, and the 5000 × 26 array of strings.
#include "remoting_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace remoting_test {
namespace {

using oleauto::RefPtr;

template <typename T> VARIANT scalar(VARTYPE vt, T value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    static_assert(sizeof(T) <= sizeof(v.llVal));
    std::memcpy(&v.llVal, &value, sizeof value);
    return v;
}

VARIANT bytes_text(const char* bytes, UINT size) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringByteLen(bytes, size);
    return v;
}

struct ValueCase {
    const char* name;
    std::function<VARIANT()> make;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.name;
}

const ValueCase value_cases[] = {
    {"empty", [] { return scalar<int>(VT_EMPTY, 0); }},
    {"null", [] { return scalar<int>(VT_NULL, 0); }},
    {"i1_min", [] { return scalar<std::int8_t>(VT_I1, -128); }},
    {"ui1_max", [] { return scalar<std::uint8_t>(VT_UI1, 255); }},
    {"i2_min", [] { return scalar<std::int16_t>(VT_I2, -32768); }},
    {"ui2_max", [] { return scalar<std::uint16_t>(VT_UI2, 65535); }},
    {"i4_min", [] { return scalar<std::int32_t>(VT_I4, std::numeric_limits<std::int32_t>::min()); }},
    {"ui4_max", [] { return scalar<std::uint32_t>(VT_UI4, 0xFFFFFFFFu); }},
    {"int_negative", [] { return scalar<std::int32_t>(VT_INT, -7); }},
    {"uint_large", [] { return scalar<std::uint32_t>(VT_UINT, 4000000000u); }},
    {"i8_min", [] { return scalar<std::int64_t>(VT_I8, std::numeric_limits<std::int64_t>::min()); }},
    {"ui8_max", [] { return scalar<std::uint64_t>(VT_UI8, std::numeric_limits<std::uint64_t>::max()); }},
    {"r4_fraction", [] { return scalar<float>(VT_R4, -1.5f); }},
    {"r4_nan", [] { return scalar<float>(VT_R4, std::numeric_limits<float>::quiet_NaN()); }},
    {"r8_huge", [] { return scalar<double>(VT_R8, 1.7e308); }},
    {"r8_negative_zero", [] { return scalar<double>(VT_R8, -0.0); }},
    {"r8_denormal", [] { return scalar<double>(VT_R8, std::numeric_limits<double>::denorm_min()); }},
    {"cy", [] { return scalar<std::int64_t>(VT_CY, -922337203685477580LL); }},
    {"date", [] { return scalar<double>(VT_DATE, 45281.75); }},
    {"error_missing", [] { return scalar<std::int32_t>(VT_ERROR, DISP_E_PARAMNOTFOUND); }},
    {"bool_true", [] { return scalar<std::int16_t>(VT_BOOL, VARIANT_TRUE); }},
    {"bool_false", [] { return scalar<std::int16_t>(VT_BOOL, VARIANT_FALSE); }},
    {"text", [] { return make_text(u"Привет, мир"); }},
    {"text_outside_bmp", [] { return make_text(u"clef \U0001D11E end"); }},
    {"text_empty", [] { return make_text(u""); }},
    {"text_null", [] { return scalar<void*>(VT_BSTR, nullptr); }},
    {"text_embedded_nul", [] { return make_text(std::u16string_view(u"a\0b", 3)); }},
    {"text_odd_byte_count", [] { return bytes_text("abc", 3); }},
    {"dispatch_null", [] { return scalar<void*>(VT_DISPATCH, nullptr); }},
    {"unknown_null", [] { return scalar<void*>(VT_UNKNOWN, nullptr); }},
};

class ValueRoundTrip : public RemotingTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRoundTrip, echo_returns_the_same_type_and_value) {
    OwnedVariant sent;
    sent.value = GetParam().make();
    OwnedVariant got;
    ASSERT_EQ(call(m_root.get(), root_echo, DISPATCH_METHOD, {sent.value}, &got.value), S_OK);
    EXPECT_EQ(difference(sent.value, got.value), "");
}

INSTANTIATE_TEST_SUITE_P(Types, ValueRoundTrip, ::testing::ValuesIn(value_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// By-reference arguments arrive as the values they point at.
TEST_F(RemotingTest, by_reference_arguments_cross_as_their_values) {
    LONG number = 1234567;
    BSTR text = SysAllocString(u"by reference");
    VARIANT inner = make_text(u"inside");
    SAFEARRAY* shorts = SafeArrayCreateVector(VT_I2, 5, 2);
    ASSERT_NE(shorts, nullptr);

    struct Case {
        const char* name;
        VARTYPE vt;
        void* target;
        VARIANT expected;
    } cases[] = {
        {"i4", VT_BYREF | VT_I4, &number, make_i4(number)},
        {"bstr", VT_BYREF | VT_BSTR, &text, make_text(u"by reference")},
        {"variant", VT_BYREF | VT_VARIANT, &inner, make_text(u"inside")},
        {"array", VT_BYREF | VT_ARRAY | VT_I2, &shorts, VARIANT{}},
    };
    cases[3].expected.vt = VT_ARRAY | VT_I2;
    ASSERT_EQ(SafeArrayCopy(shorts, &cases[3].expected.parray), S_OK);

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT reference;
        VariantInit(&reference);
        reference.vt = c.vt;
        reference.byref = c.target;
        OwnedVariant got;
        ASSERT_EQ(call(m_root.get(), root_echo, DISPATCH_METHOD, {reference}, &got.value), S_OK);
        EXPECT_EQ(difference(c.expected, got.value), "");
        VariantClear(&c.expected);
    }
    SysFreeString(text);
    VariantClear(&inner);
    SafeArrayDestroy(shorts);
}

TEST_F(RemotingTest, arguments_keep_their_order_and_a_put_keeps_its_named_argument) {
    OwnedVariant text;
    text.value = make_text(u"two");
    OwnedVariant all;
    ASSERT_EQ(call(m_root.get(), root_echo_all, DISPATCH_METHOD, {make_i4(1), text.value, scalar(VT_R8, 3.0)},
                   &all.value),
              S_OK);
    ASSERT_EQ(all.value.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(oleauto::safearray_element_count(all.value.parray), 3u);
    VARIANT* items = nullptr;
    ASSERT_EQ(SafeArrayAccessData(all.value.parray, reinterpret_cast<void**>(&items)), S_OK);
    EXPECT_EQ(difference(make_i4(1), items[0]), "");
    EXPECT_EQ(difference(text.value, items[1]), "");
    EXPECT_EQ(difference(scalar(VT_R8, 3.0), items[2]), "");
    SafeArrayUnaccessData(all.value.parray);

    // The test server refuses a put whose value is not named DISPID_PROPERTYPUT.
    ASSERT_EQ(call(m_root.get(), root_stored, DISPATCH_PROPERTYPUT, {text.value}, nullptr), S_OK);
    OwnedVariant stored;
    ASSERT_EQ(call(m_root.get(), root_stored, DISPATCH_PROPERTYGET, {}, &stored.value), S_OK);
    EXPECT_EQ(difference(text.value, stored.value), "");
}

// Arrays -------------------------------------------------------------------------------------

struct Shape {
    const char* name;
    std::vector<SAFEARRAYBOUND> bounds; // in dimension order: {count, lower bound}
};

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

const Shape shapes[] = {
    {"vector_from_0", {{5, 0}}},
    {"empty_vector", {{0, -3}}},
    {"matrix_from_1", {{3, 1}, {4, 1}}},
    {"cube_mixed_bounds", {{2, -2}, {3, 0}, {2, 7}}},
    {"extreme_bounds", {{2, std::numeric_limits<LONG>::min()}, {1, std::numeric_limits<LONG>::max()}}},
};

const VARTYPE element_types[] = {VT_I1,   VT_UI1,   VT_I2,   VT_UI2,     VT_I4,       VT_UI4,    VT_INT,
                                 VT_UINT, VT_I8,    VT_UI8,  VT_R4,      VT_R8,       VT_CY,     VT_DATE,
                                 VT_BSTR, VT_ERROR, VT_BOOL, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN};

// Element i of a test array; distinct per index so that a shuffled order shows.
void fill_element(VARTYPE vt, ULONGLONG i, void* at, UINT size) {
    switch (vt) {
    case VT_BSTR:
        *static_cast<BSTR*>(at) =
            i % 3 == 0 ? nullptr : oleauto::bstr_from_utf8(i % 3 == 1 ? "" : "e" + std::to_string(i));
        return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return; // null references: only proxies of the same server can cross to it
    case VT_VARIANT: {
        auto* v = static_cast<VARIANT*>(at);
        switch (i % 5) {
        case 0:
            *v = make_i4(static_cast<LONG>(i));
            return;
        case 1:
            *v = make_text(u"item");
            return;
        case 2:
            v->vt = VT_NULL;
            return;
        case 3:
            v->vt = VT_ARRAY | VT_R8;
            v->parray = SafeArrayCreateVector(VT_R8, -1, 2);
            return;
        default:
            v->vt = VT_BOOL;
            v->boolVal = VARIANT_TRUE;
            return;
        }
    }
    default:
        for (UINT k = 0; k < size; ++k)
            static_cast<std::uint8_t*>(at)[k] = static_cast<std::uint8_t>(i * 37 + k * 11 + 1);
    }
}

SAFEARRAY* make_array(VARTYPE vt, const std::vector<SAFEARRAYBOUND>& bounds) {
    SAFEARRAY* psa = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
    if (!psa)
        return nullptr;
    ULONGLONG count = oleauto::safearray_element_count(psa);
    UINT size = SafeArrayGetElemsize(psa);
    void* data = nullptr;
    if (count > 0 && SUCCEEDED(SafeArrayAccessData(psa, &data))) {
        for (ULONGLONG i = 0; i < count; ++i)
            fill_element(vt, i, static_cast<std::uint8_t*>(data) + i * size, size);
        SafeArrayUnaccessData(psa);
    }
    return psa;
}

using ArrayCase = std::tuple<VARTYPE, Shape>;

class ArrayRoundTrip : public RemotingTest, public ::testing::WithParamInterface<ArrayCase> {};

TEST_P(ArrayRoundTrip, echo_returns_the_same_bounds_and_elements) {
    auto [vt, shape] = GetParam();
    OwnedVariant sent;
    sent.value.vt = VT_ARRAY | vt;
    sent.value.parray = make_array(vt, shape.bounds);
    ASSERT_NE(sent.value.parray, nullptr);
    OwnedVariant got;
    ASSERT_EQ(call(m_root.get(), root_echo, DISPATCH_METHOD, {sent.value}, &got.value), S_OK);
    EXPECT_EQ(difference(sent.value, got.value), "");
}

INSTANTIATE_TEST_SUITE_P(ElementTypesAndShapes, ArrayRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(element_types), ::testing::ValuesIn(shapes)),
                         [](const auto& info) {
                             return "vt" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_F(RemotingTest, a_null_array_crosses_as_null) {
    OwnedVariant sent;
    sent.value.vt = VT_ARRAY | VT_BSTR;
    sent.value.parray = nullptr;
    OwnedVariant got;
    ASSERT_EQ(call(m_root.get(), root_echo, DISPATCH_METHOD, {sent.value}, &got.value), S_OK);
    EXPECT_EQ(difference(sent.value, got.value), "");
}

TEST_F(RemotingTest, a_5000_by_26_array_of_strings_crosses_in_one_call_each_way) {
    OwnedVariant made;
    ASSERT_EQ(call(m_root.get(), root_make_texts, DISPATCH_METHOD, {make_i4(5000), make_i4(26)}, &made.value),
              S_OK);
    ASSERT_EQ(made.value.vt, VT_ARRAY | VT_BSTR);
    for (LONG row : {1, 2, 2500, 5000}) {
        for (LONG column : {1, 13, 26}) {
            LONG at[2] = {row, column};
            BSTR text = nullptr;
            ASSERT_EQ(SafeArrayGetElement(made.value.parray, at, &text), S_OK);
            EXPECT_EQ(oleauto::utf8_from_bstr(text),
                      "R" + std::to_string(row) + "C" + std::to_string(column));
            SysFreeString(text);
        }
    }
    LONG upper = 0;
    SafeArrayGetUBound(made.value.parray, 1, &upper);
    EXPECT_EQ(upper, 5000);
    SafeArrayGetUBound(made.value.parray, 2, &upper);
    EXPECT_EQ(upper, 26);

    ASSERT_EQ(call(m_root.get(), root_stored, DISPATCH_PROPERTYPUT, {made.value}, nullptr), S_OK);
    OwnedVariant back;
    ASSERT_EQ(call(m_root.get(), root_stored, DISPATCH_PROPERTYGET, {}, &back.value), S_OK);
    EXPECT_EQ(difference(made.value, back.value), "");
}

} // namespace
} // namespace remoting_test
