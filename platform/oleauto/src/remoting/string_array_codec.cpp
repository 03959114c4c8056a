#include "string_array_codec.h"
#include "piece_starts.h"

#include "plain_variant.h"
#include "variant_array_pieces.h"
#include "variant_codec.h"

#include "parallel/pieces.h"

#include <cstring>
#include <new>
#include <vector>

namespace oleauto::remoting {
namespace {

// Fewer texts than this are made an allocation each: a block (64 KiB) for a few short names would
// stay whole while any of them is kept.
constexpr std::size_t k_strings_worth_a_block = 256;

// Moves past one string as the decoder reads it, checking its length against what is left.
HRESULT skip_string(WireReader& reader) {
    std::uint32_t size = 0;
    const std::uint8_t* skipped = nullptr;
    if (!reader.u32(size) || (size != null_string_marker && !reader.bytes(size, skipped)))
        return RPC_E_INVALID_DATA;
    return S_OK;
}

std::uint64_t wire_size(const BSTR* strings, std::size_t begin, std::size_t end) {
    std::uint64_t total = 0;
    for (std::size_t i = begin; i < end; ++i)
        total += sizeof(std::uint32_t) + SysStringByteLen(strings[i]);
    return total;
}

std::uint8_t* write_string(std::uint8_t* out, BSTR text) {
    const std::uint32_t bytes = text ? SysStringByteLen(text) : null_string_marker;
    std::memcpy(out, &bytes, sizeof bytes);
    out += sizeof bytes;
    if (!text)
        return out;
    std::memcpy(out, text, bytes);
    return out + bytes;
}

// Reads the strings of [begin, end) from `part`, which holds exactly their bytes (checked by the
// scan that cut it).
HRESULT read_strings(WireReader part, BSTR* strings, std::size_t begin, std::size_t end) {
    BstrBlocks blocks;
    for (std::size_t i = begin; i < end; ++i)
        if (HRESULT hr = decode_string(part, strings[i], &blocks); FAILED(hr))
            return hr;
    return part.at_end() ? S_OK : RPC_E_INVALID_DATA;
}

} // namespace

HRESULT encode_string_elements(WireWriter& writer, const BSTR* strings, std::size_t count) {
    const std::size_t pieces = pieces_for(count);
    try {
        // The pieces take what they share by value, and write their results to their own slots.
        std::vector<std::uint64_t> offsets(pieces + 1, 0);
        parallel::for_each_piece(
            count, pieces,
            [strings, sizes = offsets.data() + 1](std::size_t piece, std::size_t begin, std::size_t end) {
                sizes[piece] = wire_size(strings, begin, end);
            });
        for (std::size_t piece = 0; piece < pieces; ++piece)
            offsets[piece + 1] += offsets[piece];
        const std::uint64_t total = offsets[pieces];
        if (total > max_frame_body)
            return E_OUTOFMEMORY;
        writer.reserve_more(std::size_t(total) + frame_tail_room);
        std::uint8_t* start = writer.append(std::size_t(total));
        parallel::for_each_piece(count, pieces,
                                 [strings, start, offsets = offsets.data()](
                                     std::size_t piece, std::size_t begin, std::size_t end) {
                                     std::uint8_t* out = start + offsets[piece];
                                     for (std::size_t i = begin; i < end; ++i)
                                         out = write_string(out, strings[i]);
                                 });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT decode_string_elements(WireReader& reader, BSTR* strings, std::size_t count) {
    const std::size_t pieces = pieces_for(count);
    try {
        // A scan of the lengths checks every bound and finds where each piece starts; the reader
        // itself moves only once all is decoded.
        std::vector<const std::uint8_t*> starts;
        if (pieces > 1) {
            if (HRESULT hr = find_piece_starts(
                    reader, count, pieces, [](WireReader& scan) { return skip_string(scan); }, starts);
                FAILED(hr))
                return hr;
            std::vector<HRESULT> results(pieces, S_OK);
            parallel::for_each_piece(count, pieces,
                                     [strings, starts = starts.data(), results = results.data()](
                                         std::size_t piece, std::size_t begin, std::size_t end) {
                                         WireReader part(starts[piece],
                                                         std::size_t(starts[piece + 1] - starts[piece]));
                                         results[piece] = read_strings(part, strings, begin, end);
                                     });
            for (HRESULT hr : results)
                if (FAILED(hr))
                    return hr;
        } else {
            // One piece: its reader is the rest of the message, and it ends where its last string does.
            WireReader scan = reader;
            starts.assign(2, scan.position());
            BstrBlocks blocks;
            BstrBlocks* made_in = count >= k_strings_worth_a_block ? &blocks : nullptr;
            for (std::size_t i = 0; i < count; ++i)
                if (HRESULT hr = decode_string(scan, strings[i], made_in); FAILED(hr))
                    return hr;
            starts[1] = scan.position();
        }
        const std::uint8_t* decoded = nullptr;
        if (!reader.bytes(std::size_t(starts[pieces] - starts[0]), decoded))
            return RPC_E_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace oleauto::remoting
