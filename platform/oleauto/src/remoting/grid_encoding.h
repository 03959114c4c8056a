// A grid of variants (oleauto/variant_grid.h) written onto the wire as the array it stands for.
#pragma once

#include "wire_buffer.h"

#include "oleauto/variant_grid.h"

namespace oleauto::remoting {

// Writes the variant that encode_variant() writes for a VT_ARRAY | VT_VARIANT of the grid's rows
// by columns, indexed from 1, holding its elements: each element as a whole variant, the texts
// marked shared once in the array's table of texts. A large grid is measured and written in bands
// of rows over the cores, straight from what the grid reads. DISP_E_BADVARTYPE for an element of
// another type, E_UNEXPECTED for a grid whose visits break their rules (an element outside its
// band or the grid, out of order, or a second visit that differs from the first), E_OUTOFMEMORY
// for a grid that would not fit a frame; the writer then holds what was written before.
HRESULT encode_grid(WireWriter& writer, IVariantGrid& grid);

} // namespace oleauto::remoting
