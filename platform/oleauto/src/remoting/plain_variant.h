// The commonest values in an array of variants (a range's cells: empty, numbers, dates, booleans,
// errors and texts) as whole variants on the wire, written and read without the codec's general
// checks. Shared by the element-by-element codec and the one that works in pieces over the cores,
// so both write and accept exactly the same bytes. An array's shared texts (see TextTable) go as
// references to its table.
#pragma once

#include "variant_codec.h"
#include "wire_buffer.h"

#include "oleauto/bstr.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>

namespace oleauto::remoting {

// Where each text that an array of variants carries once stands in its table: the strings that
// several of its elements hold (bstr_is_shared), numbered in the order of their first elements.
using TextIndex = std::unordered_map<BSTR, std::uint32_t>;

inline TextIndex index_shared_texts(const VARIANT* elements, std::size_t count) {
    TextIndex index;
    for (std::size_t i = 0; i < count; ++i)
        if (elements[i].vt == VT_BSTR && oleauto::bstr_is_shared(elements[i].bstrVal))
            index.try_emplace(elements[i].bstrVal, std::uint32_t(index.size()));
    return index;
}

// The wire type of an element that is a reference to its array's table of texts (the wire never
// carries VT_BYREF otherwise), followed by the u32 number of the text.
constexpr std::uint16_t text_reference_type = VT_BSTR | VT_BYREF;

// The number of an element's string in the table; nullptr when it goes as itself.
inline const std::uint32_t* text_number(const VARIANT& value, const TextIndex* texts) {
    if (!texts || value.vt != VT_BSTR || !oleauto::bstr_is_shared(value.bstrVal))
        return nullptr;
    auto it = texts->find(value.bstrVal);
    return it == texts->end() ? nullptr : &it->second;
}

// The strings of a decoded table. A decoder in pieces counts the references its elements take in
// `uses` (one count per string, handed to the strings once the pieces are done, so that threads
// do not contend for one count); without it each element takes its reference at once. The texts
// that are not in the table are made in `blocks`: an array's hundreds of thousands of short texts
// then cost a few allocations instead of one each.
struct DecodedTexts {
    std::span<const BSTR> strings;
    std::uint32_t* uses = nullptr;
    // Where the elements' own texts are made (null: an allocation each).
    oleauto::BstrBlocks* blocks = nullptr;
};

// Room reserved after the elements of a large array for the rest of the message (the answer's
// status and exception, further arguments), so that those few bytes do not move the frame into
// one twice its size, which would hold both at once.
constexpr std::size_t frame_tail_room = 4096;

// What plain_wire_size() gives for an element of another kind.
constexpr std::uint64_t not_plain = ~std::uint64_t(0);

// The bytes of the payload after the type of a plain value of fixed size; 0 for VT_EMPTY and
// VT_NULL, and for VT_BSTR (whose payload is a string) and the kinds that are not plain.
inline std::size_t plain_fixed_size(std::uint16_t vt) {
    switch (vt) {
    case VT_R8:
    case VT_DATE:
        return sizeof(double);
    case VT_BOOL:
        return sizeof(VARIANT_BOOL);
    case VT_I4:
    case VT_ERROR:
        return sizeof(std::int32_t);
    default:
        return 0;
    }
}

inline bool is_plain_type(std::uint16_t vt) {
    return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || plain_fixed_size(vt) != 0;
}

// The wire bytes of an element as a whole variant (its type, then its payload); not_plain for an
// element of another kind.
inline std::uint64_t plain_wire_size(const VARIANT& value, const TextIndex* texts) {
    if (text_number(value, texts))
        return sizeof value.vt + sizeof(std::uint32_t);
    if (value.vt == VT_BSTR)
        return sizeof value.vt + sizeof(std::uint32_t) +
               (value.bstrVal ? SysStringByteLen(value.bstrVal) : 0);
    if (!is_plain_type(value.vt))
        return not_plain;
    return sizeof value.vt + plain_fixed_size(value.vt);
}

// Writes a plain element as encode_variant() does into `out`, which has plain_wire_size() bytes;
// returns where the next one starts.
inline std::uint8_t* write_plain(std::uint8_t* out, const VARIANT& value, const TextIndex* texts) {
    if (const std::uint32_t* number = text_number(value, texts)) {
        std::memcpy(out, &text_reference_type, sizeof text_reference_type);
        std::memcpy(out + sizeof text_reference_type, number, sizeof *number);
        return out + sizeof text_reference_type + sizeof *number;
    }
    std::memcpy(out, &value.vt, sizeof value.vt);
    out += sizeof value.vt;
    if (value.vt == VT_BSTR) {
        std::uint32_t bytes = value.bstrVal ? SysStringByteLen(value.bstrVal) : null_string_marker;
        std::memcpy(out, &bytes, sizeof bytes);
        out += sizeof bytes;
        if (!value.bstrVal)
            return out;
        std::memcpy(out, value.bstrVal, bytes);
        return out + bytes;
    }
    std::size_t size = plain_fixed_size(value.vt);
    std::memcpy(out, &value.llVal, size);
    return out + size;
}

// Reads elements of an array of variants into `elements` from `reader`, one after another in one
// loop, until `count` are read (S_OK) or the next is not plain (S_FALSE: the reader stands at its
// type, for the general decoder). `done` counts the elements read, each written whole (its unused
// bytes zero), whatever `elements` held before; the others are untouched. RPC_E_INVALID_DATA when
// the bytes run out or a reference names no text of the table (the reader stands at the element
// that failed), E_OUTOFMEMORY when a text cannot be made.
inline HRESULT read_plain_elements(WireReader& reader, VARIANT* elements, std::size_t count,
                                   const DecodedTexts& texts, std::size_t& done) {
    const std::uint8_t* const start = reader.position();
    const std::uint8_t* at = start;
    const std::uint8_t* const end = start + reader.remaining();
    HRESULT hr = S_OK;
    std::size_t i = 0;
    for (; i < count; ++i) {
        std::uint16_t vt = 0;
        if (end - at < std::ptrdiff_t(sizeof vt)) {
            hr = RPC_E_INVALID_DATA;
            break;
        }
        std::memcpy(&vt, at, sizeof vt);
        const std::uint8_t* payload = at + sizeof vt;
        VARIANT value{};
        value.vt = vt;
        std::size_t size = 0;
        switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            break;
        case VT_R8:
        case VT_DATE:
            size = sizeof(double);
            break;
        case VT_I4:
        case VT_ERROR:
            size = sizeof(std::int32_t);
            break;
        case VT_BOOL:
            size = sizeof(VARIANT_BOOL);
            break;
        case VT_BSTR: {
            std::uint32_t bytes = 0;
            if (end - payload < std::ptrdiff_t(sizeof bytes)) {
                hr = RPC_E_INVALID_DATA;
                break;
            }
            std::memcpy(&bytes, payload, sizeof bytes);
            payload += sizeof bytes;
            if (bytes == null_string_marker)
                break;
            if (std::size_t(end - payload) < bytes) {
                hr = RPC_E_INVALID_DATA;
                break;
            }
            value.bstrVal = texts.blocks
                                ? texts.blocks->make(payload, bytes)
                                : SysAllocStringByteLen(reinterpret_cast<const char*>(payload), bytes);
            if (!value.bstrVal) {
                hr = E_OUTOFMEMORY;
                break;
            }
            payload += bytes;
            break;
        }
        case text_reference_type: {
            std::uint32_t number = 0;
            if (end - payload < std::ptrdiff_t(sizeof number)) {
                hr = RPC_E_INVALID_DATA;
                break;
            }
            std::memcpy(&number, payload, sizeof number);
            if (number >= texts.strings.size()) {
                hr = RPC_E_INVALID_DATA;
                break;
            }
            payload += sizeof number;
            if (texts.uses)
                ++texts.uses[number];
            else
                oleauto::bstr_share(texts.strings[number], 1);
            value.vt = VT_BSTR;
            value.bstrVal = texts.strings[number];
            break;
        }
        default:
            hr = S_FALSE;
            break;
        }
        if (hr != S_OK)
            break;
        if (size) {
            if (std::size_t(end - payload) < size) {
                hr = RPC_E_INVALID_DATA;
                break;
            }
            std::memcpy(&value.llVal, payload, size);
            payload += size;
        }
        elements[i] = value;
        at = payload;
    }
    done = i;
    const std::uint8_t* read = nullptr;
    [[maybe_unused]] const bool moved = reader.bytes(std::size_t(at - start), read); // within its bytes
    return hr;
}

} // namespace oleauto::remoting
