// The pages a reader gives back read as zeros; every byte outside them, and everything from
// where a sheet still to be read starts, stays as it was.
#include "consumed_bytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace sheetserver::xls {
namespace {

TEST(ConsumedBytes, gives_back_only_whole_pages_of_the_range_below_what_is_kept) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* what;
        std::size_t stream_size, keep_from, from, to;
        std::size_t zero_from, zero_to; // the bytes that read as zeros afterwards
    };
    const std::size_t large = ConsumedBytes::k_min_stream_size + 8 * page;
    const std::vector<Case> cases = {
        {"whole pages inside the range", large, large, 100, 5 * page + 7, page, 5 * page},
        {"cut where a sheet to be read starts", large, 3 * page + 10, 0, 6 * page, 0, 3 * page},
        {"a range inside one page", large, large, page + 1, 2 * page - 1, 0, 0},
        {"a range from where a sheet to be read starts", large, 2 * page, 2 * page, 6 * page, 0, 0},
        {"a stream too small to bother", ConsumedBytes::k_min_stream_size - 1, large, 0, 4 * page, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Page-aligned, so that the expected zeros are whole pages of the stream.
        void* memory = std::aligned_alloc(page, (c.stream_size + page - 1) / page * page);
        ASSERT_NE(memory, nullptr);
        std::unique_ptr<void, decltype(&std::free)> owner(memory, &std::free);
        std::span<std::uint8_t> stream(static_cast<std::uint8_t*>(memory), c.stream_size);
        std::fill(stream.begin(), stream.end(), std::uint8_t(0xAB));
        ConsumedBytes(stream, c.keep_from).release(c.from, c.to);
        std::size_t wrong = 0, first_wrong = 0;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const std::uint8_t expected = i >= c.zero_from && i < c.zero_to ? 0 : 0xAB;
            if (stream[i] != expected && wrong++ == 0)
                first_wrong = i;
        }
        EXPECT_EQ(wrong, 0u) << "first at byte " << first_wrong;
    }
}

} // namespace
} // namespace sheetserver::xls
