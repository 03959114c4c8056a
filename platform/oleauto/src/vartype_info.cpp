#include "vartype_info.h"

#include "oleauto/interfaces.h"

namespace oleauto {

bool is_known_base_type(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
        return true;
    default:
        return false;
    }
}

bool is_valid_variant_type(VARTYPE vt) {
    VARTYPE base = vt & VT_TYPEMASK;
    VARTYPE flags = vt & ~VT_TYPEMASK;
    if (!is_known_base_type(base))
        return false;
    switch (flags) {
    case 0:
        return base != VT_VARIANT; // a plain VARIANT cannot hold a VARIANT by value
    case VT_ARRAY:
    case VT_ARRAY | VT_BYREF:
        return array_element_size(base) != 0;
    case VT_BYREF:
        return base != VT_EMPTY && base != VT_NULL;
    default:
        return false;
    }
}

std::size_t array_element_size(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

} // namespace oleauto
