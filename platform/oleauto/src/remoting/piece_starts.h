// Where each piece of a large array starts on the wire, for a decoder in pieces: found by one
// sequential scan, since an element's start depends on the length of the one before.
#pragma once

#include "wire_buffer.h"

#include "oleauto/hresult.h"

#include "parallel/pieces.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oleauto::remoting {

// Scans `count` elements from `scan` (a copy: the caller's reader does not move), `skip(reader)`
// moving past one element (S_OK) or saying why it cannot (any other result, returned as it is),
// and notes in `starts` where each of `pieces` pieces begins, then where the elements end. A
// template, so that `skip` is inlined and the scan's position stays in a register: each element's
// start depends on the one before, and this one pass over a large array runs on one thread.
constexpr std::size_t k_scan_fetched_ahead = 1024;
template <typename Skip>
HRESULT find_piece_starts(WireReader scan, std::size_t count, std::size_t pieces, Skip skip,
                          std::vector<const std::uint8_t*>& starts) {
    starts.assign(pieces + 1, nullptr);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        starts[piece] = scan.position();
        const std::size_t end = parallel::piece_begin(count, pieces, piece + 1);
        for (std::size_t i = parallel::piece_begin(count, pieces, piece); i < end; ++i) {
            __builtin_prefetch(scan.position() + k_scan_fetched_ahead);
            if (HRESULT hr = skip(scan); hr != S_OK)
                return hr;
        }
    }
    starts[pieces] = scan.position();
    return S_OK;
}

} // namespace oleauto::remoting
