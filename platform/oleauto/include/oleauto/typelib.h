// Type libraries, to the extent registration needs them.
//
// A type library file is text:
//
//     OLEAUTO-TYPELIB 1
//     LIBID={...}
//     Name=Cellbridge
//     Version=1.0
//
// Registering one writes "<LIBID>.typelib" into the class registry folder (activation.h) with the
// library's path and help folder.
#pragma once

#include "oleauto/interfaces.h"

extern "C" {
// TYPE_E_CANTLOADLIBRARY when the file is missing or is not a type library; E_INVALIDARG for null.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib);
HRESULT LoadTypeLibEx(LPCOLESTR file, int regkind, ITypeLib** pptlib);
// TYPE_E_REGISTRYACCESS when the registry folder cannot be written.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR fullPath, LPCOLESTR helpDir);
}
