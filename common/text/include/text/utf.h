// UTF-8 and UTF-16 converted by hand, without iconv: every text a cell holds and every name the
// layers pass goes through here, so it needs no descriptor and allocates only its result.
//
// Ill-formed input is either replaced or refused, never passed on:
// - UTF-8: each maximal ill-formed subpart (a lead byte and the continuation bytes that could still
//   have completed it, or one stray byte) becomes one U+FFFD, as Unicode recommends and Python's
//   "replace" does. Overlong forms, encoded surrogates and values past U+10FFFF are ill-formed.
// - UTF-16: a surrogate that is not one of a pair becomes U+FFFD.
// The strict forms refuse instead, naming the first ill-formed unit: for paths and names, where a
// replacement character would name something else.
#pragma once

#include "result/result.h"
#include "text/text_error.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

std::u16string utf16_from_utf8(std::string_view utf8);
std::string utf8_from_utf16(std::u16string_view utf16);
// The same, and in `offsets` the byte offset in the result of each UTF-16 unit and, last, of the
// end (both units of a pair have their character's offset): for attributes placed by unit.
std::string utf8_from_utf16(std::u16string_view utf16, std::vector<unsigned>& offsets);
// Appends one scalar value (not a surrogate, at most U+10FFFF) as UTF-8: for texts built
// character by character.
void append_utf8(char32_t code, std::string& out);

// Into a caller's buffer, which must hold utf8.size() units (UTF-16 never needs more units than
// UTF-8 bytes); returns the units written.
std::size_t utf16_from_utf8(std::string_view utf8, char16_t* out);

common::Result<std::u16string, TextError> strict_utf16_from_utf8(std::string_view utf8);
// Into a caller's buffer of utf8.size() units, as above; the units written, or the refusal.
common::Result<std::size_t, TextError> strict_utf16_from_utf8(std::string_view utf8, char16_t* out);
common::Result<std::string, TextError> strict_utf8_from_utf16(std::u16string_view utf16);

bool is_well_formed_utf8(std::string_view utf8);
// True when every surrogate is one of a pair: then utf8_from_utf16 loses nothing.
bool is_well_formed_utf16(std::u16string_view utf16);

} // namespace text
