#include <parallel/pieces.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace {

TEST(ParallelPieces, pieces_cover_every_item_once_in_order) {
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

TEST(ParallelPieces, small_work_is_one_piece) {
    EXPECT_EQ(parallel::piece_count(10, 1000), 1u);
    EXPECT_EQ(parallel::piece_count(0, 1000), 1u);
    EXPECT_LE(parallel::piece_count(100000000, 1), parallel::k_max_pieces);
}

TEST(ParallelPieces, an_exception_of_a_piece_reaches_the_caller_after_all_finish) {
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

// Calls from several threads at once, and pieces that split their own work, share the workers
// without losing or repeating a piece and without waiting on one another for ever.
TEST(ParallelPieces, concurrent_and_nested_calls_each_do_all_their_work) {
    constexpr int k_callers = 6;
    constexpr int k_rounds = 200;
    std::vector<std::atomic<long>> sums(k_callers);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < k_callers; ++caller) {
        threads.emplace_back([&, caller] {
            for (int round = 0; round < k_rounds; ++round) {
                parallel::for_each_piece(64, 8, [&](std::size_t, std::size_t begin, std::size_t end) {
                    // Each piece splits its items again: 1 per item.
                    parallel::for_each_piece(end - begin, 4, [&](std::size_t, std::size_t b, std::size_t e) {
                        sums[std::size_t(caller)] += long(e - b);
                    });
                });
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int caller = 0; caller < k_callers; ++caller)
        EXPECT_EQ(sums[std::size_t(caller)].load(), 64L * k_rounds) << "caller " << caller;
}

// A child made by fork() after the workers started has none of them: its calls run on its own
// thread, and it exits without waiting for the parent's workers.
TEST(ParallelPieces, a_forked_child_runs_pieces_itself_and_exits) {
    parallel::for_each_piece(100, 4, [](std::size_t, std::size_t, std::size_t) {}); // workers started
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<int> seen(1000, 0);
        parallel::for_each_piece(1000, 8, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (int value : seen)
            if (value != 1)
                std::_Exit(1);
        std::exit(0); // runs the static destructors, the workers' among them
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
