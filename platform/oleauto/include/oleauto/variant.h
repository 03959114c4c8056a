// VARIANT: a tagged value of the automation runtime.
//
// Ownership: a VARIANT owns what it holds (a BSTR, an array, a reference); VariantClear frees it.
// VariantCopy makes a deep copy (strings and arrays copied, references added).
#pragma once

#include "oleauto/bstr.h"
#include "oleauto/types.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        VARIANT* pvarVal;
        SHORT* piVal;
        LONG* plVal;
        DOUBLE* pdblVal;
        BSTR* pbstrVal;
        VARIANT_BOOL* pboolVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02; // booleans to and from "True"/"False"

extern "C" {
// Sets vt to VT_EMPTY; does not free anything.
void VariantInit(VARIANTARG* v);
// Frees what the variant holds and sets it to VT_EMPTY. DISP_E_BADVARTYPE for an unknown type
// (the variant is then left as it is), DISP_E_ARRAYISLOCKED for a locked array.
HRESULT VariantClear(VARIANTARG* v);
// Clears dest, then deep-copies src into it. dest == src is allowed and does nothing.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Like VariantCopy, but a VT_BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
// Converts src to type vt into dest (dest may equal src). Text is read and written in the
// invariant form ("1.5", "True" with VARIANT_ALPHABOOL else "-1"); VT_DISPATCH converts through
// the object's value property (DISPID_VALUE). DISP_E_TYPEMISMATCH for an impossible conversion,
// DISP_E_OVERFLOW for a value outside the target's range; dest is unchanged on failure.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);
}
