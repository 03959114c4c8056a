#pragma once

// Array formulas in a sheet's substream: every cell of the range gets a FORMULA record whose
// tokens only point at the range's first cell, and after the FORMULA of that first cell (before
// its STRING) the ARRAY record holds the formula's tokens once.

#include "byte_buffer.h"
#include "model/cell_reference.h"

#include <array>
#include <cstdint>
#include <span>

namespace sheetserver::xls {

//   tokens of each cell's FORMULA: EXP (0x01), row (2) and column (2) of the range's first cell
std::array<std::uint8_t, 5> array_part_tokens(const model::CellRange& array);

//   ARRAY  first row, last row (2 each), first column, last column (1 each), options (2: 0x01
//          recalculate always), unused (4), token size (2), tokens
void put_array_record(ByteBuffer& out, const model::CellRange& array, std::span<const std::uint8_t> tokens);

} // namespace sheetserver::xls
