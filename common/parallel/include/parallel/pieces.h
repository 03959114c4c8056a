// Runs work over [0, items) in contiguous pieces, one thread a piece, and waits for all of them.
//
// For work that is large and splits evenly (converting or copying hundreds of thousands of
// cells); small work stays on the calling thread, where starting threads would cost more than
// it saves. Threads are started per call: the callers are a handful of large operations, not a
// stream of small ones, so no pool is kept alive between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel {

// At most this many pieces, whatever the machine: the work is bound by memory more than by
// instructions, and more threads than this only add contention for the allocator.
inline constexpr std::size_t max_pieces = 8;

// How many pieces `items` of work should be cut into so that each holds at least
// `min_items_per_piece`; 1 when the work is small or the machine has one core.
inline std::size_t piece_count(std::size_t items, std::size_t min_items_per_piece) {
    std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    std::size_t by_size = min_items_per_piece ? items / min_items_per_piece : items;
    return std::clamp<std::size_t>(by_size, 1, std::min(cores, max_pieces));
}

// The first item of piece `piece` when `items` are cut into `pieces` nearly equal pieces.
inline std::size_t piece_begin(std::size_t items, std::size_t pieces, std::size_t piece) {
    return items / pieces * piece + std::min(piece, items % pieces);
}

// Calls body(piece, begin, end) for every piece; piece 0 runs on the calling thread. Returns
// when every piece is done. When a thread cannot be started its piece runs on the calling
// thread instead. The first exception a piece throws is rethrown after all have finished.
template <class Body>
void for_each_piece(std::size_t items, std::size_t pieces, Body&& body) {
    pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(items, 1));
    std::vector<std::exception_ptr> errors(pieces);
    auto run = [&](std::size_t piece) {
        try {
            body(piece, piece_begin(items, pieces, piece), piece_begin(items, pieces, piece + 1));
        } catch (...) {
            errors[piece] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(pieces - 1);
    std::vector<std::size_t> inline_pieces;
    for (std::size_t piece = 1; piece < pieces; ++piece) {
        try {
            threads.emplace_back(run, piece);
        } catch (const std::system_error&) {
            inline_pieces.push_back(piece);
        }
    }
    run(0);
    for (std::size_t piece : inline_pieces)
        run(piece);
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace parallel
