// SAFEARRAY: an array of any number of dimensions, each with its own lower bound.
//
// Indices passed to the element functions are in the order of the bounds given to SafeArrayCreate:
// rgIndices[0] is the first dimension. The first dimension varies fastest in memory. Read the
// bounds through SafeArrayGetLBound/UBound (dimensions counted from 1); the rgsabound field keeps
// them in reverse order, the last dimension first.
//
// Ownership: the array owns its elements. SafeArrayPutElement stores a copy (a BSTR copied, a
// VARIANT deep-copied, a reference added); SafeArrayGetElement hands out a copy that the caller owns.
#pragma once

#include "oleauto/variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_EMBEDDED = 0x0004;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

extern "C" {
// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_I8, VT_UI8,
// VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN.
// Null for another type, zero dimensions, a size that overflows, or no memory. Elements start
// zeroed (null strings, empty variants).
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements and the array. DISP_E_ARRAYISLOCKED while locked; null is S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
// nDim counts from 1. DISP_E_BADINDEX for a dimension out of range.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
// DISP_E_BADINDEX for an index outside the bounds, E_INVALIDARG for null pointers.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// A deep copy of the array and its elements.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
}

namespace oleauto {
// Number of elements of the whole array (the product of the dimensions), 0 for null.
ULONGLONG safearray_element_count(SAFEARRAY* psa);
// SafeArrayCreate without zeroing the elements, for a decoder that writes every one of them
// (zeroing first would be a pass over the whole array for nothing). The caller writes every
// element, or zeroes what it did not write, before the array is read or destroyed.
SAFEARRAY* safearray_create_unfilled(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
} // namespace oleauto
