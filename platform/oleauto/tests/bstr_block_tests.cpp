// Strings made in blocks (BstrBlocks): each reads and writes as a string of its own, is freed with
// SysFreeString in any order and from any thread, before or after its maker goes, and the block
// goes back with the last of them (the sanitizer build finds a double free, a leak or a write
// past a string).
#include "oleauto/bstr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Byte counts of every kind: empty, odd, short, around the block's own size, and one too long to
// share a block (it gets an allocation of its own).
const UINT k_byte_counts[] = {0, 1, 3, 10, 64, 4095, 4096, 4097, 20000, 70000};

std::vector<char> bytes_of(UINT count, int seed) {
    std::vector<char> bytes(count);
    for (UINT i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + (i + seed) % 26);
    return bytes;
}

TEST(BstrBlocks, each_string_holds_its_bytes_and_terminator_and_can_be_written_alone) {
    std::vector<BSTR> strings;
    {
        oleauto::BstrBlocks blocks;
        for (int round = 0; round < 40; ++round)
            for (UINT count : k_byte_counts) {
                std::vector<char> bytes = bytes_of(count, round);
                strings.push_back(blocks.make(bytes.data(), count));
                ASSERT_NE(strings.back(), nullptr);
            }
        strings.push_back(blocks.make(nullptr, 6));
        ASSERT_NE(strings.back(), nullptr);
        EXPECT_EQ(SysStringByteLen(strings.back()), 6u);
        EXPECT_EQ(strings.back()[3], u'\0');
    }
    std::size_t index = 0;
    for (int round = 0; round < 40; ++round)
        for (UINT count : k_byte_counts) {
            BSTR text = strings[index++];
            std::vector<char> bytes = bytes_of(count, round);
            ASSERT_EQ(SysStringByteLen(text), count);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), count),
                      std::string(bytes.begin(), bytes.end()));
            EXPECT_EQ(reinterpret_cast<const char*>(text)[count], '\0');
            EXPECT_FALSE(oleauto::bstr_is_shared(text));
            if (count >= 2)
                text[0] = u'#'; // its own characters: no neighbour changes
        }
    index = 0;
    for (int round = 0; round < 40; ++round)
        for (UINT count : k_byte_counts) {
            BSTR text = strings[index++];
            if (count >= 4) {
                EXPECT_EQ(reinterpret_cast<const char*>(text)[2], bytes_of(count, round)[2]);
            }
        }
    // Freed in an order of their own, not the order they were made.
    for (std::size_t i = 0; i < strings.size(); i += 2)
        SysFreeString(strings[i]);
    for (std::size_t i = 1; i < strings.size(); i += 2)
        SysFreeString(strings[i]);
}

TEST(BstrBlocks, strings_freed_on_several_threads_while_their_maker_still_makes_free_each_block_once) {
    for (int round = 0; round < 20; ++round) {
        constexpr int k_threads = 6;
        std::vector<std::vector<BSTR>> shares(k_threads);
        oleauto::BstrBlocks blocks;
        for (int i = 0; i < 6000; ++i)
            shares[i % k_threads].push_back(blocks.make("some text of some length", 9 + i % 7));
        std::vector<std::thread> owners;
        for (auto& share : shares)
            owners.emplace_back([&share] {
                for (BSTR text : share)
                    SysFreeString(text);
            });
        for (int i = 0; i < 3000; ++i)
            SysFreeString(blocks.make("more", 4)); // the maker goes on beside the threads
        for (auto& owner : owners)
            owner.join();
    }
}

TEST(BstrBlocks, a_reallocated_string_is_a_new_one_and_its_block_string_is_freed) {
    oleauto::BstrBlocks blocks;
    BSTR text = blocks.make(u"block", 10);
    ASSERT_EQ(SysReAllocString(&text, u"longer than before"), 1);
    EXPECT_EQ(oleauto::bstr_view(text), u"longer than before");
    SysFreeString(text);
}

} // namespace

// bstr_copy of a string of each kind (its own allocation, made in a block, made to be shared) is
// a string of one owner with the same bytes and terminator, which outlives the original.
TEST(BstrCopy, of_every_kind_of_string_is_a_string_of_its_own_with_the_same_bytes) {
    EXPECT_EQ(oleauto::bstr_copy(nullptr), nullptr);
    oleauto::BstrBlocks blocks;
    for (UINT count : k_byte_counts) {
        SCOPED_TRACE(count);
        const std::vector<char> bytes = bytes_of(count, 5);
        const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), count / 2);
        const struct {
            const char* kind;
            BSTR original;
            UINT bytes;
        } cases[] = {{"its own", SysAllocStringByteLen(bytes.data(), count), count},
                     {"in a block", blocks.make(bytes.data(), count), count},
                     {"shared", oleauto::bstr_shared_from_u16(text), count / 2 * 2}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            ASSERT_NE(c.original, nullptr);
            BSTR copy = oleauto::bstr_copy(c.original);
            SysFreeString(c.original);
            ASSERT_NE(copy, nullptr);
            EXPECT_FALSE(oleauto::bstr_is_shared(copy));
            ASSERT_EQ(SysStringByteLen(copy), c.bytes);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), c.bytes),
                      std::string(bytes.data(), c.bytes));
            EXPECT_EQ(reinterpret_cast<const char*>(copy)[c.bytes], '\0');
            EXPECT_EQ(copy[(c.bytes + 1) / 2], u'\0');
            if (c.bytes >= 2)
                copy[0] = u'W'; // one owner: it may be written
            SysFreeString(copy);
        }
    }
}
