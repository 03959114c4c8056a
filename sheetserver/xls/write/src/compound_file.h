#pragma once

// A compound-file (structured storage) container holding a flat list of streams under the root
// storage. Version 3 layout with 512-byte sectors; every stream is padded to at least 4096 bytes so
// that it lives in regular sectors and no mini stream is needed.

#include "xls/format/compound_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sheetserver::xls {

struct ContainerStream {
    std::u16string name; // at most 31 UTF-16 units
    // The stream's bytes in pieces that follow one another, each kept alive by the caller: a
    // stream built in parts goes into the container without first being joined in a copy.
    std::vector<std::span<const std::uint8_t>> pieces;

    std::size_t size() const;
};

// Streams shorter than this are padded with zero bytes up to it, out of the mini stream.
inline constexpr std::size_t minimum_regular_stream_size = compound::mini_stream_cutoff;

// Builds the whole container. Returns an empty vector when a name is too long or the streams
// would not fit the 32-bit sector numbers of the format; the caller reports that.
std::vector<std::uint8_t> build_compound_file(std::span<const ContainerStream> streams);

} // namespace sheetserver::xls
