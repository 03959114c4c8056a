#include <parallel/pieces.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

TEST(ParallelPieces, PiecesCoverEveryItemOnceInOrder) {
    for (auto [items, pieces] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 1}, {1, 1}, {7, 3}, {8, 8}, {3, 8}, {1000003, 7}}) {
        std::vector<int> seen(items, 0);
        std::vector<std::tuple<std::size_t, std::size_t>> ranges(std::max<std::size_t>(pieces, 1));
        parallel::for_each_piece(items, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
            ranges[piece] = {begin, end};
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (std::size_t i = 0; i < items; ++i)
            ASSERT_EQ(seen[i], 1) << items << " items in " << pieces << " pieces, item " << i;
        // Contiguous and ascending: piece k ends where piece k + 1 begins.
        for (std::size_t k = 1; k < ranges.size() && items >= pieces; ++k)
            EXPECT_EQ(std::get<1>(ranges[k - 1]), std::get<0>(ranges[k]));
    }
}

TEST(ParallelPieces, SmallWorkIsOnePiece) {
    EXPECT_EQ(parallel::piece_count(10, 1000), 1u);
    EXPECT_EQ(parallel::piece_count(0, 1000), 1u);
    EXPECT_LE(parallel::piece_count(100000000, 1), parallel::max_pieces);
}

TEST(ParallelPieces, AnExceptionOfAPieceReachesTheCallerAfterAllFinish) {
    std::atomic<int> finished{0};
    EXPECT_THROW(parallel::for_each_piece(4000, 4,
                                          [&](std::size_t piece, std::size_t, std::size_t) {
                                              ++finished;
                                              if (piece == 2)
                                                  throw std::runtime_error("piece 2 failed");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 4);
}

} // namespace
