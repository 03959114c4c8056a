// Runs work over [0, items) in contiguous pieces side by side, and waits for all of them.
//
// For work that is large and splits evenly (converting or copying hundreds of thousands of
// cells); small work stays on the calling thread. The pieces run on a few workers that are kept
// between calls (starting seven threads costs a third of a millisecond on an idle machine and
// several under load) and on the calling thread, which takes pieces of its own call too, so a
// call never waits for workers busy elsewhere, and a piece may itself split its work.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace parallel {

// At most this many pieces, whatever the machine: the work is bound by memory more than by
// instructions, and more threads than this only add contention for the allocator.
inline constexpr std::size_t k_max_pieces = 8;

// How many pieces `items` of work should be cut into so that each holds at least
// `min_items_per_piece`; 1 when the work is small or the machine has one core.
inline std::size_t piece_count(std::size_t items, std::size_t min_items_per_piece) {
    // Read once: the library reads it from the system each time (a file), and a small OpenBook
    // asks here several times.
    static const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    std::size_t by_size = min_items_per_piece ? items / min_items_per_piece : items;
    return std::clamp<std::size_t>(by_size, 1, std::min(cores, k_max_pieces));
}

// The first item of piece `piece` when `items` are cut into `pieces` nearly equal pieces.
inline std::size_t piece_begin(std::size_t items, std::size_t pieces, std::size_t piece) {
    return items / pieces * piece + std::min(piece, items % pieces);
}

namespace detail {
// Runs run_piece(context, piece) for every piece in [0, pieces) on the workers and the calling
// thread; returns when all have returned. run_piece must not throw. Where there are no workers
// (a process made by fork(), a module being unloaded, threads refused) the pieces run here.
void run_pieces(std::size_t pieces, void* context, void (*run_piece)(void* context, std::size_t piece));
} // namespace detail

// Calls body(piece, begin, end) for every piece; returns when every piece is done. The first
// exception a piece throws is rethrown after all have finished.
template <class Body> void for_each_piece(std::size_t items, std::size_t pieces, Body&& body) {
    pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(items, 1));
    struct Context {
        Body& body;
        std::size_t items;
        std::size_t pieces;
        std::vector<std::exception_ptr> errors;
    } context{body, items, pieces, std::vector<std::exception_ptr>(pieces)};
    auto run_piece = [](void* raw, std::size_t piece) {
        auto& c = *static_cast<Context*>(raw);
        try {
            c.body(piece, piece_begin(c.items, c.pieces, piece), piece_begin(c.items, c.pieces, piece + 1));
        } catch (...) {
            c.errors[piece] = std::current_exception();
        }
    };
    if (pieces == 1)
        run_piece(&context, 0);
    else
        detail::run_pieces(pieces, &context, run_piece);
    for (const std::exception_ptr& error : context.errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace parallel
