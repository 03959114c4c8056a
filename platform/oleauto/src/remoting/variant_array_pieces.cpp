#include "variant_array_pieces.h"
#include "piece_starts.h"

#include "plain_variant.h"
#include "variant_codec.h"

#include "parallel/pieces.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace oleauto::remoting {
namespace {

enum class Scanned { Plain, NotPlain, Invalid };

// Moves past one element, checking its bytes as the decoder would, without decoding it.
Scanned skip_element(WireReader& reader) {
    std::uint16_t vt = 0;
    if (!reader.u16(vt))
        return Scanned::Invalid;
    std::size_t size = plain_fixed_size(vt);
    if (vt == text_reference_type) {
        size = sizeof(std::uint32_t); // the number is checked when the element is decoded
    } else if (vt == VT_BSTR) {
        std::uint32_t bytes = 0;
        if (!reader.u32(bytes))
            return Scanned::Invalid;
        if (bytes == null_string_marker)
            return Scanned::Plain;
        size = bytes;
    } else if (size == 0) {
        return vt == VT_EMPTY || vt == VT_NULL ? Scanned::Plain : Scanned::NotPlain;
    }
    const std::uint8_t* skipped = nullptr;
    return reader.bytes(size, skipped) ? Scanned::Plain : Scanned::Invalid;
}

// skip_element() as find_piece_starts() takes it: an element that is not plain sends the array
// to the sequential decoder (S_FALSE).
HRESULT skip_plain_element(WireReader& reader) {
    switch (skip_element(reader)) {
    case Scanned::Plain:
        return S_OK;
    case Scanned::NotPlain:
        return S_FALSE;
    case Scanned::Invalid:
        break;
    }
    return RPC_E_INVALID_DATA;
}

// Makes elements that were not decoded empty variants, for the array to be freed.
void clear_elements(VARIANT* elements, std::size_t count) {
    std::memset(static_cast<void*>(elements), 0, count * sizeof(VARIANT));
}

} // namespace

std::size_t pieces_for(std::size_t count) {
    return count < pieces_threshold ? 1 : parallel::piece_count(count, min_elements_per_piece);
}

bool has_shared_strings(const VARIANT* elements, std::size_t count) {
    auto any_in = [elements](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (elements[i].vt == VT_BSTR && oleauto::bstr_is_shared(elements[i].bstrVal))
                return true;
        return false;
    };
    const std::size_t pieces = pieces_for(count);
    if (pieces < 2)
        return any_in(0, count);
    try {
        std::vector<char> found(pieces, 0);
        parallel::for_each_piece(
            count, pieces,
            [any_in, found = found.data()](std::size_t piece, std::size_t begin, std::size_t end) {
                found[piece] = any_in(begin, end);
            });
        return std::find(found.begin(), found.end(), 1) != found.end();
    } catch (const std::bad_alloc&) {
        return any_in(0, count);
    }
}

std::optional<PlainVariantPieces> measure_plain_variants_in_pieces(const VARIANT* elements, std::size_t count,
                                                                   const TextIndex* texts) {
    std::size_t pieces = pieces_for(count);
    if (pieces < 2)
        return std::nullopt;
    try {
        // Each piece checks that its elements are plain, sums their wire size and notes a shared
        // string, in the one pass that reads every string's length. The pieces take what they share
        // by value: a loop that read a variable of this frame would share its cache line with the
        // calling thread's own piece, which keeps writing it.
        PlainVariantPieces measured;
        measured.sizes.assign(pieces, 0);
        std::vector<char> shared(pieces, 0);
        parallel::for_each_piece(
            count, pieces,
            [elements, texts, sizes = measured.sizes.data(),
             shared = shared.data()](std::size_t piece, std::size_t begin, std::size_t end) {
                std::uint64_t total = 0;
                bool met_shared = false;
                for (std::size_t i = begin; i < end; ++i) {
                    std::uint64_t size = plain_wire_size(elements[i], texts);
                    if (size == not_plain) {
                        sizes[piece] = not_plain;
                        shared[piece] = met_shared;
                        return;
                    }
                    met_shared = met_shared ||
                                 (elements[i].vt == VT_BSTR && oleauto::bstr_is_shared(elements[i].bstrVal));
                    total += size;
                }
                sizes[piece] = total;
                shared[piece] = met_shared;
            });
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            measured.plain = measured.plain && measured.sizes[piece] != not_plain;
            measured.shared = measured.shared || shared[piece];
        }
        return measured;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

HRESULT write_plain_variants_in_pieces(WireWriter& writer, const VARIANT* elements, std::size_t count,
                                       const TextIndex* texts, const PlainVariantPieces& measured) {
    const std::size_t pieces = measured.sizes.size();
    try {
        std::vector<std::uint64_t> offsets(pieces, 0);
        std::uint64_t total = 0;
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            offsets[piece] = total;
            total += measured.sizes[piece];
        }
        if (total > max_frame_body)
            return E_OUTOFMEMORY;
        // The frame grows once and each piece writes its elements at its own offset.
        writer.reserve_more(total + frame_tail_room);
        std::uint8_t* start = writer.append(total);
        parallel::for_each_piece(count, pieces,
                                 [elements, texts, start, offsets = offsets.data()](
                                     std::size_t piece, std::size_t begin, std::size_t end) {
                                     std::uint8_t* out = start + offsets[piece];
                                     for (std::size_t i = begin; i < end; ++i)
                                         out = write_plain(out, elements[i], texts);
                                 });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT decode_plain_variants_in_pieces(WireReader& reader, VARIANT* elements, std::size_t count,
                                        std::span<const BSTR> texts) {
    std::size_t pieces = pieces_for(count);
    // Each piece keeps a count per text: with more texts than elements per piece the counts would
    // outweigh the elements, and the sequential decoder does without them.
    if (pieces < 2 || texts.size() > count / pieces)
        return S_FALSE;
    try {
        // A sequential scan of the types and string lengths checks every bound the decoder checks
        // and finds where each piece starts; the reader itself moves only once all is decoded.
        std::vector<const std::uint8_t*> starts;
        if (HRESULT hr = find_piece_starts(
                reader, count, pieces, [](WireReader& scan) { return skip_plain_element(scan); }, starts);
            hr != S_OK) {
            if (FAILED(hr))
                clear_elements(elements, count);
            return hr;
        }

        std::vector<HRESULT> results(pieces, S_OK);
        // Each piece counts its references to the texts; the strings get them all at the end,
        // whatever the pieces' results (the elements that hold them are freed with the array).
        std::vector<std::uint32_t> uses(texts.size() * pieces, 0);
        parallel::for_each_piece(
            count, pieces,
            [elements, texts, uses = uses.data(), starts = starts.data(),
             results = results.data()](std::size_t piece, std::size_t begin, std::size_t end) {
                WireReader part(starts[piece], static_cast<std::size_t>(starts[piece + 1] - starts[piece]));
                BstrBlocks blocks;
                const DecodedTexts table{texts, uses + piece * texts.size(), &blocks};
                std::size_t done = 0;
                HRESULT hr = read_plain_elements(part, elements + begin, end - begin, table, done);
                if (hr == S_FALSE || (SUCCEEDED(hr) && !part.at_end())) // the scan found them all plain
                    hr = RPC_E_INVALID_DATA;
                if (FAILED(hr))
                    clear_elements(elements + begin + done, end - begin - done);
                results[piece] = hr;
            });
        for (std::size_t piece = 0; piece < pieces; ++piece)
            for (std::size_t text = 0; text < texts.size(); ++text)
                oleauto::bstr_share(texts[text], uses[piece * texts.size() + text]);
        for (HRESULT hr : results)
            if (FAILED(hr))
                return hr;
        const std::uint8_t* decoded = nullptr;
        if (!reader.bytes(static_cast<std::size_t>(starts[pieces] - starts[0]), decoded))
            return RPC_E_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        clear_elements(elements, count); // before any piece ran: what throws is the room they need
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace oleauto::remoting
