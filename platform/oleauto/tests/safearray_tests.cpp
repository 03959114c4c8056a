#include "oleauto/oleauto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafeArray, two_dimensions_with_lower_bounds_and_first_index_fastest) {
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 1}}; // rows 1..3, columns 1..2
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    LONG lb = 0, ub = 0;
    ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 3);
    ASSERT_EQ(SafeArrayGetUBound(psa, 2, &ub), S_OK);
    EXPECT_EQ(ub, 2);
    EXPECT_EQ(SafeArrayGetLBound(psa, 3, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);
    for (LONG r = 1; r <= 3; ++r) {
        for (LONG c = 1; c <= 2; ++c) {
            LONG idx[2] = {r, c};
            LONG value = r * 10 + c;
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &value), S_OK);
        }
    }
    auto* data = static_cast<LONG*>(psa->pvData);
    EXPECT_EQ(data[0], 11);
    EXPECT_EQ(data[1], 21) << "the first index varies fastest";
    EXPECT_EQ(data[3], 12);
    const LONG outside[][2] = {{0, 1}, {4, 1}, {1, 0}, {1, 3}};
    for (const auto& idx : outside) {
        LONG value = 0;
        EXPECT_EQ(SafeArrayPutElement(psa, idx, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetElement(psa, idx, &value), DISP_E_BADINDEX);
    }
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, strings_are_copied_in_and_out) {
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
    ASSERT_NE(psa, nullptr);
    LONG idx[2] = {1, 0};
    BSTR mine = SysAllocString(u"cell");
    ASSERT_EQ(SafeArrayPutElement(psa, idx, mine), S_OK);
    SysFreeString(mine); // the array keeps its own copy
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, idx, &out), S_OK);
    EXPECT_EQ(oleauto::utf8_from_bstr(out), "cell");
    SysFreeString(out);
    LONG empty_idx[2] = {0, 0};
    ASSERT_EQ(SafeArrayGetElement(psa, empty_idx, &out), S_OK);
    EXPECT_EQ(out, nullptr) << "unfilled elements are null strings";
    ASSERT_EQ(SafeArrayPutElement(psa, idx, nullptr), S_OK) << "a null string replaces and frees";

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    SafeArrayDestroy(psa);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    SafeArrayDestroy(copy);
}

TEST(SafeArray, variant_elements_and_variant_holding_array) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, 2);
    ASSERT_NE(psa, nullptr);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"x");
    LONG idx = 2;
    ASSERT_EQ(SafeArrayPutElement(psa, &idx, &text), S_OK);
    VariantClear(&text);
    VARIANT holder;
    VariantInit(&holder);
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = psa;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
    EXPECT_NE(copy.parray, psa);
    VARIANT element;
    VariantInit(&element);
    ASSERT_EQ(SafeArrayGetElement(copy.parray, &idx, &element), S_OK);
    EXPECT_EQ(element.vt, VT_BSTR);
    EXPECT_EQ(oleauto::utf8_from_bstr(element.bstrVal), "x");
    VariantClear(&element);
    VariantClear(&copy);
    VariantClear(&holder);
}

TEST(SafeArray, refuses_impossible_shapes_and_locked_destroy) {
    SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
    SAFEARRAYBOUND one{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &one), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &one), nullptr);
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 1, &one);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

} // namespace

// A copy of an array of texts (strings, or variants among which texts) holds texts of its own, on
// both sides of the size from which they are made in blocks: equal to the source's, written
// without touching a neighbour or the source, alive after the source is gone, and each freed
// alone (the sanitizer build sees a double free or a leak).
TEST(SafeArray, a_copy_of_many_texts_holds_texts_of_its_own) {
    const VARTYPE k_types[] = {VT_BSTR, VT_VARIANT};
    const ULONG k_counts[] = {255, 256, 3000};
    for (VARTYPE vt : k_types)
        for (ULONG count : k_counts) {
            SCOPED_TRACE(testing::Message() << "type " << vt << ", " << count << " elements");
            SAFEARRAY* source = SafeArrayCreateVector(vt, 1, count);
            ASSERT_NE(source, nullptr);
            auto text_of = [](ULONG i) { return std::u16string(i % 9, u'a' + char16_t(i % 26)) + u"#"; };
            for (ULONG i = 0; i < count; ++i) {
                const std::u16string text = text_of(i);
                BSTR made = i % 7 == 3 ? nullptr : SysAllocStringLen(text.data(), UINT(text.size()));
                if (vt == VT_BSTR) {
                    static_cast<BSTR*>(source->pvData)[i] = made;
                } else if (i % 5 == 1) {
                    SysFreeString(made);
                    static_cast<VARIANT*>(source->pvData)[i].vt = VT_R8; // a number among the texts
                    static_cast<VARIANT*>(source->pvData)[i].dblVal = i;
                } else {
                    static_cast<VARIANT*>(source->pvData)[i].vt = VT_BSTR;
                    static_cast<VARIANT*>(source->pvData)[i].bstrVal = made;
                }
            }
            SAFEARRAY* copy = nullptr;
            ASSERT_EQ(SafeArrayCopy(source, &copy), S_OK);
            auto text_at = [vt](SAFEARRAY* array, ULONG i) -> BSTR {
                return vt == VT_BSTR ? static_cast<BSTR*>(array->pvData)[i]
                                     : static_cast<VARIANT*>(array->pvData)[i].bstrVal;
            };
            for (ULONG i = 0; i < count; ++i) {
                if (vt == VT_VARIANT && i % 5 == 1) {
                    ASSERT_EQ(static_cast<VARIANT*>(copy->pvData)[i].vt, VT_R8);
                    ASSERT_EQ(static_cast<VARIANT*>(copy->pvData)[i].dblVal, double(i));
                    continue;
                }
                BSTR got = text_at(copy, i);
                if (i % 7 == 3) {
                    ASSERT_EQ(got, nullptr);
                    continue;
                }
                ASSERT_NE(got, text_at(source, i));
                ASSERT_EQ(oleauto::bstr_view(got), text_of(i));
                ASSERT_EQ(got[SysStringLen(got)], u'\0');
                got[0] = u'!';
            }
            SafeArrayDestroy(source);
            for (ULONG i = 0; i < count; ++i) {
                BSTR got = (vt == VT_VARIANT && i % 5 == 1) ? nullptr : text_at(copy, i);
                if (got) { // the write above, and nothing else, changed it
                    ASSERT_EQ(oleauto::bstr_view(got), u"!" + text_of(i).substr(1));
                }
            }
            // Each element freed alone, from the last, before the array goes.
            for (ULONG i = count; i-- > 0;) {
                if (vt == VT_BSTR) {
                    SysFreeString(static_cast<BSTR*>(copy->pvData)[i]);
                    static_cast<BSTR*>(copy->pvData)[i] = nullptr;
                } else {
                    VariantClear(&static_cast<VARIANT*>(copy->pvData)[i]);
                }
            }
            SafeArrayDestroy(copy);
        }
}
