// The target range and the cell buffer.
#pragma once

#include "owned_variant.h"

#include <cstdint>

namespace cellbridge {

// Writes the address text of (row, column) into g_AddressText and returns it: "A1", "AA10", "HV65534".
// Columns outside 1..702 have no letters ("5" for row 5), so every text fits the 16 bytes.
const char* MakeCellAddress(std::int32_t row, std::int32_t column);

// Replaces g_Cells by a new buffer of rows x columns null wide strings, indexed from 0 (NewBook).
// Throws std::bad_alloc when it cannot be made; g_Cells is then empty.
void create_cell_buffer(std::uint32_t rows, std::uint32_t columns);

// Replaces g_Cells by the values the server returned (OpenBook).
void load_cell_buffer(OwnedVariant values);

} // namespace cellbridge
