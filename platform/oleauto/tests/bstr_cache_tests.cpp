// Strings freed and made again on one thread (GetCell's copy and the caller's SysFreeString, cell
// after cell) reuse the memory of the ones freed before: whatever sizes come and go, each string
// holds its own bytes and terminator, the thread keeps a bounded number, and
// OLEAUTO_NO_STRING_CACHE turns the reuse off, also in a process that loads the runtime with
// dlopen (Debian's python with ctypes).
#include "oleauto/bstr.h"

#include <command_output.h>
#include <gtest/gtest.h>
#include <scratch_folder.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool k_cache_built = false; // left out so that the sanitizer sees every free
#else
constexpr bool k_cache_built = true;
#endif

// Around the boundaries of the kept sizes (allocations of 24, 40, ... 136 bytes, the count and the
// terminator included: 17, 33, ... 129 bytes of text), odd ones among them, and beyond the largest.
const UINT k_byte_counts[] = {0,  1,  2,   16,  17,  18,  32,  33,  34,  48,
                              49, 50, 101, 128, 129, 130, 131, 200, 1000};

std::string pattern(UINT bytes, int seed) {
    std::string text(bytes, '\0');
    for (UINT i = 0; i < bytes; ++i)
        text[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
    return text;
}

bool cache_turned_off() {
    const char* value = std::getenv("OLEAUTO_NO_STRING_CACHE");
    return value && *value;
}

TEST(StringCache, strings_made_from_freed_ones_of_other_sizes_hold_their_own_bytes_and_terminator) {
    struct Made {
        BSTR text;
        std::string bytes;
    };
    std::vector<Made> live;
    int seed = 0;
    // Rounds of making every size, freeing every other one, making them again in the opposite order.
    for (int round = 0; round < 30; ++round) {
        for (UINT bytes : k_byte_counts) {
            std::string wanted = pattern(bytes, ++seed);
            live.push_back({SysAllocStringByteLen(wanted.data(), bytes), wanted});
            ASSERT_NE(live.back().text, nullptr);
        }
        for (std::size_t i = round % 2; i < live.size(); i += 2)
            SysFreeString(live[i].text), live[i].text = nullptr;
        std::erase_if(live, [](const Made& made) { return made.text == nullptr; });
        for (auto it = std::rbegin(k_byte_counts); it != std::rend(k_byte_counts); ++it) {
            std::string wanted = pattern(*it, ++seed);
            BSTR copy = oleauto::bstr_copy(live.front().text); // a copy of another size, freed at once
            SysFreeString(copy);
            live.push_back({SysAllocStringByteLen(wanted.data(), *it), wanted});
        }
        for (const Made& made : live) {
            ASSERT_EQ(SysStringByteLen(made.text), made.bytes.size());
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(made.text), made.bytes.size()), made.bytes);
            ASSERT_EQ(reinterpret_cast<const char*>(made.text)[made.bytes.size()], '\0');
            ASSERT_EQ(reinterpret_cast<const char*>(made.text)[made.bytes.size() + 1], '\0');
        }
    }
    for (const Made& made : live)
        SysFreeString(made.text);
}

TEST(StringCache, a_thread_keeps_a_bounded_number_of_freed_strings_and_none_when_turned_off) {
    std::thread([] {
        const std::u16string source(60, u'r');
        std::vector<BSTR> strings;
        for (int i = 0; i < 5000; ++i)
            strings.push_back(SysAllocStringLen(source.c_str(), static_cast<UINT>(i % 60)));
        for (BSTR text : strings)
            SysFreeString(text);
        const std::size_t kept = oleauto::bstr_strings_kept();
        if (!k_cache_built || cache_turned_off()) {
            EXPECT_EQ(kept, 0u);
            return;
        }
        EXPECT_GT(kept, 0u);
        EXPECT_LE(kept, 8u * 32u); // a few dozen of each short size
        // Long strings are never kept.
        BSTR long_one = SysAllocStringLen(nullptr, 500);
        SysFreeString(long_one);
        EXPECT_EQ(oleauto::bstr_strings_kept(), kept);
    }).join();
}

// The same runtime opened with dlopen by python, with and without the setting: the reuse is on
// unless it is set, and the runtime's per-thread state loads in such a process.
TEST(StringCache, OLEAUTO_NO_STRING_CACHE_turns_the_reuse_off_in_a_process_that_opens_the_runtime) {
    test_support::ScratchFolder folder{"string-cache"};
    const auto script = folder.path() / "kept.py";
    std::ofstream(script) << R"(
import ctypes, sys
runtime = ctypes.CDLL(sys.argv[1])
runtime.SysAllocStringLen.restype = ctypes.c_void_p
runtime.SysAllocStringLen.argtypes = [ctypes.c_void_p, ctypes.c_uint]
runtime.SysFreeString.argtypes = [ctypes.c_void_p]
kept = getattr(runtime, '_ZN7oleauto17bstr_strings_keptEv')
kept.restype = ctypes.c_size_t
strings = [runtime.SysAllocStringLen(None, n % 20) for n in range(200)]
for text in strings:
    runtime.SysFreeString(text)
print(kept())
)";
#ifdef OLEAUTO_TEST_PYTHON_PRELOAD
    const std::string preload = "LD_PRELOAD=" OLEAUTO_TEST_PYTHON_PRELOAD " ASAN_OPTIONS=detect_leaks=0 ";
#else
    const std::string preload;
#endif
    const std::string run = " /usr/bin/python3 '" + script.string() + "' '" OLEAUTO_LIBRARY_PATH "' 2>&1";
    const auto on = test_support::command_output(preload + "env -u OLEAUTO_NO_STRING_CACHE" + run);
    const auto off = test_support::command_output(preload + "OLEAUTO_NO_STRING_CACHE=1" + run);
    ASSERT_TRUE(on.ok()) << on.text;
    ASSERT_TRUE(off.ok()) << off.text;
    EXPECT_EQ(off.text, "0\n");
    if (k_cache_built)
        EXPECT_NE(on.text, "0\n") << on.text;
    else
        EXPECT_EQ(on.text, "0\n");
}

} // namespace
