// Strings that the runtime hands to several owners: each owner frees its reference, the last one
// frees the memory (the sanitizer build finds a double free or a leak), from any thread; a
// reallocation gives the caller a string of its own.
#include "oleauto/bstr.h"
#include "oleauto/hresult.h"
#include "oleauto/safearray.h"
#include "oleauto/variant.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(SharedBstr, every_owner_frees_its_reference_and_the_last_frees_the_string) {
    BSTR own = oleauto::bstr_from_u16(u"a string of its own");
    EXPECT_FALSE(oleauto::bstr_is_shared(own));
    EXPECT_EQ(oleauto::bstr_share(own, 1), nullptr) << "only strings made to be shared take owners";
    SysFreeString(own);
    BSTR text = oleauto::bstr_shared_from_u16(u"shared by many cells");
    // An array of variants whose elements all hold the one string, destroyed as any other.
    constexpr ULONG k_count = 1000;
    SAFEARRAYBOUND bound{k_count, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    ASSERT_NE(array, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    auto* elements = static_cast<VARIANT*>(data);
    oleauto::bstr_share(text, k_count - 1);
    for (ULONG i = 0; i < k_count; ++i) {
        elements[i].vt = VT_BSTR;
        elements[i].bstrVal = text;
    }
    EXPECT_TRUE(oleauto::bstr_is_shared(text));
    EXPECT_EQ(oleauto::bstr_view(elements[k_count - 1].bstrVal), u"shared by many cells");
    // One element cleared on its own; the others still read the text.
    ASSERT_EQ(VariantClear(&elements[0]), S_OK);
    EXPECT_EQ(oleauto::bstr_view(elements[1].bstrVal), u"shared by many cells");
    SafeArrayUnaccessData(array);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SharedBstr, owners_on_several_threads_free_it_once) {
    for (int round = 0; round < 50; ++round) {
        BSTR text = oleauto::bstr_shared_from_u16(u"raced");
        constexpr int k_threads = 8;
        constexpr int k_per_thread = 200;
        oleauto::bstr_share(text, k_threads * k_per_thread - 1);
        std::vector<std::thread> owners;
        for (int t = 0; t < k_threads; ++t)
            owners.emplace_back([text] {
                for (int i = 0; i < k_per_thread; ++i)
                    SysFreeString(text);
            });
        for (auto& owner : owners)
            owner.join();
    }
}

// A reallocation never writes into a string another owner holds.
TEST(SharedBstr, reallocation_gives_the_caller_its_own_copy) {
    BSTR first = oleauto::bstr_shared_from_u16(u"one text");
    BSTR second = oleauto::bstr_share(first, 1);
    ASSERT_EQ(SysReAllocString(&second, u"another"), 1);
    EXPECT_EQ(oleauto::bstr_view(first), u"one text");
    EXPECT_EQ(oleauto::bstr_view(second), u"another");
    EXPECT_FALSE(oleauto::bstr_is_shared(second)) << "the new string is the caller's own";
    // From the string's own characters (the source lies in the old string).
    ASSERT_EQ(SysReAllocStringLen(&second, second + 2, 3), 1);
    EXPECT_EQ(oleauto::bstr_view(second), u"oth");
    ASSERT_EQ(SysReAllocStringLen(&second, nullptr, 10), 1);
    EXPECT_EQ(SysStringLen(second), 10u);
    ASSERT_EQ(SysReAllocString(&second, nullptr), 1);
    EXPECT_EQ(SysStringLen(second), 0u);
    EXPECT_EQ(SysReAllocString(nullptr, u"x"), 0);
    SysFreeString(first);
    SysFreeString(second);
}

} // namespace
