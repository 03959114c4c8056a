#include "variant_array_pieces.h"

#include "variant_codec.h"

#include "parallel/pieces.h"

#include <cstring>
#include <new>
#include <vector>

namespace oleauto::remoting {
namespace {

// A piece's size when one of its elements is not plain.
constexpr std::uint64_t not_plain = ~std::uint64_t(0);

// The wire bytes of an element as a whole variant (its type, then its payload); not_plain for an
// element of another kind.
std::uint64_t plain_wire_size(const VARIANT& value) {
    std::uint64_t payload = 0;
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        break;
    case VT_R8:
    case VT_DATE:
        payload = sizeof value.dblVal;
        break;
    case VT_BOOL:
        payload = sizeof value.boolVal;
        break;
    case VT_I4:
    case VT_ERROR:
        payload = sizeof value.lVal;
        break;
    case VT_BSTR:
        payload = sizeof(std::uint32_t) + SysStringByteLen(value.bstrVal);
        break;
    default:
        return not_plain;
    }
    return sizeof value.vt + payload;
}

// Writes a plain element as encode_variant() does; returns where the next one starts.
std::uint8_t* write_plain(std::uint8_t* out, const VARIANT& value) {
    std::memcpy(out, &value.vt, sizeof value.vt);
    out += sizeof value.vt;
    std::size_t size = 0;
    switch (value.vt) {
    case VT_BSTR: {
        std::uint32_t bytes = value.bstrVal ? SysStringByteLen(value.bstrVal) : null_string_marker;
        std::memcpy(out, &bytes, sizeof bytes);
        out += sizeof bytes;
        if (!value.bstrVal)
            return out;
        std::memcpy(out, value.bstrVal, bytes);
        return out + bytes;
    }
    case VT_R8:
    case VT_DATE:
        size = sizeof value.dblVal;
        break;
    case VT_BOOL:
        size = sizeof value.boolVal;
        break;
    case VT_I4:
    case VT_ERROR:
        size = sizeof value.lVal;
        break;
    default: // VT_EMPTY, VT_NULL: the type alone
        return out;
    }
    std::memcpy(out, &value.llVal, size);
    return out + size;
}

enum class Scanned { Plain, NotPlain, Invalid };

// Moves past one element, checking its bytes as the decoder would, without decoding it.
Scanned skip_element(WireReader& reader) {
    std::uint16_t vt = 0;
    if (!reader.u16(vt))
        return Scanned::Invalid;
    std::size_t size = 0;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return Scanned::Plain;
    case VT_R8:
    case VT_DATE:
        size = sizeof(double);
        break;
    case VT_BOOL:
        size = sizeof(VARIANT_BOOL);
        break;
    case VT_I4:
    case VT_ERROR:
        size = sizeof(std::int32_t);
        break;
    case VT_BSTR: {
        std::uint32_t bytes = 0;
        if (!reader.u32(bytes))
            return Scanned::Invalid;
        if (bytes == null_string_marker)
            return Scanned::Plain;
        size = bytes;
        break;
    }
    default:
        return Scanned::NotPlain;
    }
    const std::uint8_t* skipped = nullptr;
    return reader.bytes(size, skipped) ? Scanned::Plain : Scanned::Invalid;
}

// Decodes one element that the scan found plain into `out` (VT_EMPTY); `out` changes only on
// success.
HRESULT read_plain(WireReader& reader, VARIANT& out) {
    std::uint16_t vt = 0;
    if (!reader.u16(vt))
        return RPC_E_INVALID_DATA;
    std::size_t size = 0;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        out.vt = vt;
        return S_OK;
    case VT_BSTR: {
        BSTR text = nullptr;
        if (HRESULT hr = decode_string(reader, text); FAILED(hr))
            return hr;
        out.bstrVal = text;
        out.vt = VT_BSTR;
        return S_OK;
    }
    case VT_R8:
    case VT_DATE:
        size = sizeof out.dblVal;
        break;
    case VT_BOOL:
        size = sizeof out.boolVal;
        break;
    case VT_I4:
    case VT_ERROR:
        size = sizeof out.lVal;
        break;
    default:
        return RPC_E_INVALID_DATA;
    }
    const std::uint8_t* bytes = nullptr;
    if (!reader.bytes(size, bytes))
        return RPC_E_INVALID_DATA;
    std::memcpy(&out.llVal, bytes, size);
    out.vt = vt;
    return S_OK;
}

std::size_t pieces_for(std::size_t count) {
    return count < pieces_threshold ? 1 : parallel::piece_count(count, min_elements_per_piece);
}

} // namespace

HRESULT encode_plain_variants_in_pieces(WireWriter& writer, const VARIANT* elements, std::size_t count) {
    std::size_t pieces = pieces_for(count);
    if (pieces < 2)
        return S_FALSE;
    try {
        // Pass 1: each piece checks that its elements are plain and sums their wire size.
        // The pieces take what they share by value: a loop that read a variable of this frame
        // would share its cache line with the calling thread's own piece, which keeps writing it.
        std::vector<std::uint64_t> sizes(pieces, 0);
        parallel::for_each_piece(
            count, pieces,
            [elements, sizes = sizes.data()](std::size_t piece, std::size_t begin, std::size_t end) {
                std::uint64_t total = 0;
                for (std::size_t i = begin; i < end; ++i) {
                    std::uint64_t size = plain_wire_size(elements[i]);
                    if (size == not_plain) {
                        sizes[piece] = not_plain;
                        return;
                    }
                    total += size;
                }
                sizes[piece] = total;
            });
        std::vector<std::uint64_t> offsets(pieces, 0);
        std::uint64_t total = 0;
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            if (sizes[piece] == not_plain)
                return S_FALSE;
            offsets[piece] = total;
            total += sizes[piece];
        }
        if (total > max_frame_body)
            return E_OUTOFMEMORY;
        // Pass 2: the frame grows once and each piece writes its elements at its own offset.
        std::uint8_t* start = writer.append(total);
        parallel::for_each_piece(count, pieces,
                                 [elements, start, offsets = offsets.data()](
                                     std::size_t piece, std::size_t begin, std::size_t end) {
                                     std::uint8_t* out = start + offsets[piece];
                                     for (std::size_t i = begin; i < end; ++i)
                                         out = write_plain(out, elements[i]);
                                 });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT decode_plain_variants_in_pieces(WireReader& reader, VARIANT* elements, std::size_t count) {
    std::size_t pieces = pieces_for(count);
    if (pieces < 2)
        return S_FALSE;
    try {
        // A sequential scan of the types and string lengths checks every bound the decoder checks
        // and finds where each piece starts; the reader itself moves only once all is decoded.
        std::vector<const std::uint8_t*> starts(pieces + 1, nullptr);
        WireReader scan = reader;
        std::size_t piece = 0;
        std::size_t next_start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (i == next_start) {
                starts[piece] = scan.position();
                next_start = parallel::piece_begin(count, pieces, ++piece);
            }
            switch (skip_element(scan)) {
            case Scanned::Plain:
                break;
            case Scanned::NotPlain:
                return S_FALSE;
            case Scanned::Invalid:
                return RPC_E_INVALID_DATA;
            }
        }
        starts[pieces] = scan.position();

        std::vector<HRESULT> results(pieces, S_OK);
        parallel::for_each_piece(
            count, pieces,
            [elements, starts = starts.data(), results = results.data()](std::size_t piece, std::size_t begin,
                                                                         std::size_t end) {
                WireReader part(starts[piece], static_cast<std::size_t>(starts[piece + 1] - starts[piece]));
                HRESULT hr = S_OK;
                for (std::size_t i = begin; i < end && SUCCEEDED(hr); ++i)
                    hr = read_plain(part, elements[i]);
                if (SUCCEEDED(hr) && !part.at_end())
                    hr = RPC_E_INVALID_DATA;
                results[piece] = hr;
            });
        for (HRESULT hr : results)
            if (FAILED(hr))
                return hr;
        const std::uint8_t* decoded = nullptr;
        if (!reader.bytes(static_cast<std::size_t>(starts[pieces] - starts[0]), decoded))
            return RPC_E_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace oleauto::remoting
