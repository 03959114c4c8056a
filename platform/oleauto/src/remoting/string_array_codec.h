// The elements of an array of strings (VT_ARRAY | VT_BSTR: a buffer of cell texts, 130,000 of
// them in a large commit) written and read in one pass each: the sizes are summed once, the frame
// grows once to its final size and every text is copied into it with memcpy; a large array is
// written and read in pieces over the cores. The bytes are those encode_string() writes for each
// element in turn, and decode_string() reads.
#pragma once

#include "wire_buffer.h"

#include "oleauto/bstr.h"

#include <cstddef>

namespace oleauto::remoting {

// Appends the `count` strings, each as encode_string() writes it. E_OUTOFMEMORY, with nothing
// written, when they would not fit a frame.
HRESULT encode_string_elements(WireWriter& writer, const BSTR* strings, std::size_t count);

// Reads `count` strings into `strings`, which are null, as decode_string() would one after the
// other; the texts of all but a small array are made in blocks (BstrBlocks). RPC_E_INVALID_DATA when the
// bytes run out, E_OUTOFMEMORY when a text cannot be made; on a failure `strings` hold whatever was decoded,
// for the caller to free with the array, and the reader has not moved.
HRESULT decode_string_elements(WireReader& reader, BSTR* strings, std::size_t count);

} // namespace oleauto::remoting
