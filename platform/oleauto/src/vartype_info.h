// What the runtime knows about each VARTYPE: which ones exist, and how large an array element is.
#pragma once

#include "oleauto/variant.h"

#include <cstddef>

namespace oleauto {

// A base type (without VT_ARRAY/VT_BYREF) that may stand in a VARIANT.
bool is_known_base_type(VARTYPE vt);
// A VARTYPE, flags included, that a VARIANT may carry.
bool is_valid_variant_type(VARTYPE vt);
// Element size of an array of this base type; 0 when such arrays do not exist.
std::size_t array_element_size(VARTYPE vt);

} // namespace oleauto
