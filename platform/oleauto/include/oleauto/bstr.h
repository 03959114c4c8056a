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
    // SysAllocStringByteLen); null when memory runs out.
    BSTR make(const void* data, UINT bytes);

  private:
    char* m_block = nullptr;
    std::size_t m_used = 0;
    std::uint32_t m_made = 0; // strings made in m_block
};
// True when every surrogate of the text is one of a pair: then utf8_from_u16 loses nothing.
bool is_well_formed_u16(std::u16string_view text);
inline std::string utf8_from_bstr(BSTR text) {
    return utf8_from_u16(bstr_view(text));
}
} // namespace oleauto
