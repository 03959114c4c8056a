// Large arrays of variants (a range's value: hundreds of thousands of numbers and short texts)
// encoded and decoded in pieces over the cores.
//
// Only arrays whose elements are all of the plain kinds (VT_EMPTY, VT_NULL, VT_R8, VT_DATE,
// VT_BOOL, VT_I4, VT_ERROR, VT_BSTR) take this path; any other element sends the whole array back
// to the sequential codec. The bytes are exactly those the sequential codec writes and reads.
#pragma once

#include "plain_variant.h"
#include "wire_buffer.h"

#include "oleauto/variant.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace oleauto::remoting {

// Arrays with fewer elements are coded on the calling thread: starting threads would cost more.
constexpr std::size_t pieces_threshold = 100000;
// The fewest elements worth a thread of their own.
constexpr std::size_t min_elements_per_piece = 32768;

// The number of pieces an array of `count` elements is coded in: one below pieces_threshold.
std::size_t pieces_for(std::size_t count);

// Whether any element is a string made to be shared (which then goes in the array's table of
// texts); a large array is looked at in pieces, so that arrays without any cost little.
bool has_shared_strings(const VARIANT* elements, std::size_t count);

// A large array of variants measured in pieces before anything is written: each piece's wire
// size, whether every element is plain, and whether a string made to be shared was met. The sizes
// hold for the table of texts the array was measured with (none: every string written whole).
struct PlainVariantPieces {
    std::vector<std::uint64_t> sizes;
    bool plain = true;
    bool shared = false; // met among the elements measured (all of them when plain)
};

// Measures `count` elements with the strings of `texts` (null: none) as references; nullopt when
// the array is too small for pieces or memory runs out (the caller encodes it element by element).
std::optional<PlainVariantPieces> measure_plain_variants_in_pieces(const VARIANT* elements, std::size_t count,
                                                                   const TextIndex* texts);

// Appends the elements measured plain in `measured` (with the same `texts`), each piece at its
// own offset. E_OUTOFMEMORY when they would not fit a frame.
HRESULT write_plain_variants_in_pieces(WireWriter& writer, const VARIANT* elements, std::size_t count,
                                       const TextIndex* texts, const PlainVariantPieces& measured);

// Reads `count` elements of an array of variants into `elements`, whose bytes need not be set
// (each is written whole). S_FALSE when the array is too small for pieces or an element is not
// plain: the reader has not moved and `elements` are untouched. On a failure (RPC_E_INVALID_DATA,
// E_OUTOFMEMORY) the elements hold whatever was decoded and the others are VT_EMPTY, for the
// caller to free with the array. References to the array's table
// of texts take a reference of its strings each.
HRESULT decode_plain_variants_in_pieces(WireReader& reader, VARIANT* elements, std::size_t count,
                                        std::span<const BSTR> texts);

} // namespace oleauto::remoting
