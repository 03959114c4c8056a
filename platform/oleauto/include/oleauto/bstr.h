// Automation strings (BSTR): UTF-16, preceded by a 32-bit byte count and followed by a terminator.
// A null BSTR stands for the empty string everywhere in the runtime.
//
// Ownership: whoever receives a BSTR from an allocation owns it and frees it with SysFreeString.
// Clients of Cellbridge free the strings GetCell returns with this SysFreeString.
//
// Shared strings: the runtime may hand one string to several owners (the elements of an array
// that hold one text: a range of a million cells of one text holds it once). Such a string is made
// to be shared (bstr_shared_from_u16) and carries a hidden count of its owners; each owner frees
// it with SysFreeString as usual, and the last one's call frees the memory. A shared string is
// read-only: an owner that wants to change the characters makes its own copy, as SysReAllocString
// and SysReAllocStringLen do (they always give the owner a new string, so writing into that one
// touches no other owner). Strings that SysAlloc* return have one owner, may be written into as
// before, and cost what they always did (the count is only in strings made to be shared).
#pragma once

#include "oleauto/types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using BSTR = OLECHAR*;

extern "C" {
// A copy of the zero-terminated text; null for a null argument or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// A string of `length` characters copied from text (uninitialised but terminated when text is null);
// null when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// A string of `bytes` bytes copied from data (which may be null); null when memory runs out.
BSTR SysAllocStringByteLen(const char* data, UINT bytes);
// Frees a string (for a shared one: gives up this owner's reference); a null string is allowed
// and ignored.
void SysFreeString(BSTR text);
// Replaces *target by a new string copied from text (null: an empty string), which may lie in the
// old one, and frees the old one: 1; 0, changing nothing, when memory runs out or target is null.
INT SysReAllocString(BSTR* target, const OLECHAR* text);
// The same with `length` characters (uninitialised when text is null).
INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
// Length in characters, 0 for null.
UINT SysStringLen(BSTR text);
// Length in bytes, 0 for null.
UINT SysStringByteLen(BSTR text);
}

namespace oleauto {
// Views and conversions between BSTRs and UTF-8 std::strings, for the runtime's own users.
inline std::u16string_view bstr_view(BSTR text) {
    return {text ? text : u"", SysStringLen(text)};
}
BSTR bstr_from_utf8(std::string_view utf8); // null only when memory runs out
BSTR bstr_from_u16(std::u16string_view text);
std::string utf8_from_u16(std::u16string_view text); // a lone surrogate becomes U+FFFD
std::u16string u16_from_utf8(std::string_view utf8);
// A copy of `text` with one owner, of the same bytes (as SysAllocStringByteLen of its bytes, in one
// call); null for a null string or when memory runs out.
BSTR bstr_copy(BSTR text);
// A copy of the text made to be shared (one owner so far); null when memory runs out.
BSTR bstr_shared_from_u16(std::u16string_view text);
// Gives a string made to be shared `more_owners` more owners, each of which frees it with
// SysFreeString (the runtime's own use: array elements made from one text); returns text. Null
// stays null; a string not made to be shared cannot be given owners (null, nothing changes).
BSTR bstr_share(BSTR text, std::uint32_t more_owners);
// Whether the string was made to be shared (then its characters must not be written: other
// owners may hold it).
bool bstr_is_shared(BSTR text);
// Makes many strings in a few blocks of memory instead of an allocation each (the runtime's own
// use: the texts of a decoded array of variants). Each string has one owner, frees it with
// SysFreeString as any other and may be written into; a block's memory goes back once all its
// strings and the maker have let it go. Used from one thread at a time; its strings may be freed
// from any thread.
class BstrBlocks {
  public:
    BstrBlocks() = default;
    BstrBlocks(const BstrBlocks&) = delete;
    BstrBlocks& operator=(const BstrBlocks&) = delete;
    // Lets go of the block being filled (the strings made keep it).
    ~BstrBlocks();
    // A string of `bytes` bytes copied from `data` (which may be null, as for
    // SysAllocStringByteLen); null when memory runs out. Inline: a decoder makes one per text of
    // an array, and the string that fits the block being filled needs no call.
    BSTR make(const void* data, UINT bytes) {
        const std::size_t entry = entry_size(bytes);
        if (bytes > k_largest_in_block || m_used + entry > k_block_bytes)
            return make_elsewhere(data, bytes);
        // [uint32 distance back to the block's start][uint32 byte count | k_block_flag][characters]
        // [terminator, and one more byte for an odd count]; bstr.cpp reads the same layout.
        char* at = m_block + m_used;
        const std::uint32_t words[2] = {static_cast<std::uint32_t>(m_used), bytes | k_block_flag};
        std::memcpy(at, words, sizeof words);
        char* characters = at + sizeof words;
        if (data)
            std::memcpy(characters, data, bytes);
        std::memset(characters + bytes, 0, sizeof(OLECHAR) + 1);
        ++m_made;
        m_used += entry;
        return reinterpret_cast<BSTR>(characters);
    }

    static constexpr std::size_t k_block_bytes = 64 * 1024;
    // The longest string made in a block; a longer one gets an allocation of its own.
    static constexpr std::size_t k_largest_in_block = k_block_bytes / 16;
    // Marks a string made in a block in its byte count.
    static constexpr std::uint32_t k_block_flag = 0x40000000u;
    // Each string of a block starts on this boundary; the block's count takes the first of them.
    static constexpr std::size_t k_block_alignment = 8;

  private:
    // The bytes a string takes in a block: two words, the characters, a terminator and, for an
    // odd count, one more byte, to the next boundary.
    static constexpr std::size_t entry_size(UINT bytes) {
        return (2 * sizeof(std::uint32_t) + std::size_t(bytes) + sizeof(OLECHAR) + 1 + k_block_alignment -
                1) &
               ~(k_block_alignment - 1);
    }
    // A string too long for a block, or the first of a new block.
    BSTR make_elsewhere(const void* data, UINT bytes);

    char* m_block = nullptr;
    std::size_t m_used = k_block_bytes; // no block yet: nothing fits
    std::uint32_t m_made = 0;           // strings made in m_block
};
// Frees strings one after another as SysFreeString does (the runtime's own use: the texts of an
// array being destroyed), except that a run of strings made in one block gives up the block in
// one step instead of one each. What it still owes its last block goes with its destructor. Used
// from one thread at a time.
class BstrReleaser {
  public:
    BstrReleaser() = default;
    BstrReleaser(const BstrReleaser&) = delete;
    BstrReleaser& operator=(const BstrReleaser&) = delete;
    ~BstrReleaser();
    // Inline for a string of a block: the texts of a decoded array are mostly these.
    void free(BSTR text) {
        if (!text)
            return;
        // [distance][byte count | k_block_flag], as BstrBlocks::make writes them; only a string of
        // a block has the distance (the count comes first in every other).
        std::uint32_t count = 0;
        std::memcpy(&count, reinterpret_cast<char*>(text) - sizeof count, sizeof count);
        if (!(count & BstrBlocks::k_block_flag)) {
            SysFreeString(text);
            return;
        }
        std::uint32_t distance = 0;
        std::memcpy(&distance, reinterpret_cast<char*>(text) - 2 * sizeof count, sizeof distance);
        char* block = reinterpret_cast<char*>(text) - 2 * sizeof count - distance;
        if (block != m_block)
            switch_block(block);
        ++m_owed;
    }

  private:
    // Gives up what is owed to the block before and starts owing to `block`.
    void switch_block(char* block);

    char* m_block = nullptr;
    std::uint32_t m_owed = 0; // strings of m_block freed but not yet given up
};
// How many freed strings the calling thread keeps to hand out again (a few dozen of each short
// size at most; none when OLEAUTO_NO_STRING_CACHE is set or in a sanitizer build), for tests.
std::size_t bstr_strings_kept();
// True when every surrogate of the text is one of a pair: then utf8_from_u16 loses nothing.
bool is_well_formed_u16(std::u16string_view text);
inline std::string utf8_from_bstr(BSTR text) {
    return utf8_from_u16(bstr_view(text));
}
} // namespace oleauto
