// Encoding of VARIANTs, SAFEARRAYs, strings and exception records on the wire.
//
//   variant   := u16 vt, payload
//   payload   := nothing                    VT_EMPTY, VT_NULL
//              | 1, 2, 4 or 8 raw bytes      the integer, real, CY, DATE, ERROR and BOOL types
//              | string                      VT_BSTR
//              | u32 object number           VT_DISPATCH, VT_UNKNOWN (0: a null reference)
//              | array                       VT_ARRAY | element type
//   string    := u32 byte count, bytes       (count 0xFFFFFFFF: a null string, no bytes)
//   array     := u8 present (0: null array, nothing follows; 1: an array; 2: an array of
//                variants with a table of texts),
//                u16 dimensions (at least 1), per dimension in order: i32 lower bound, u32 count,
//                present 2 only: u32 texts (at least 1), each a string (never a null one),
//                the elements in memory order (the first dimension fastest), each as its payload
//                (a VT_VARIANT element as a whole variant; in an array with a table of texts, an
//                element may be u16 VT_BSTR | VT_BYREF, u32 number of a text of the table)
//   exception := u16 wCode, i32 scode, string source, string description, string help file,
//                u32 help context
//
// A VT_BYREF value is sent as the value it points at; the wire carries VT_BYREF only in the
// references to a table of texts. An array of variants whose elements share strings (one BSTR
// with several owners, bstr_is_shared) carries each of them once in its table, and its decoded
// elements share the decoded strings the same way, so that a million cells of one text stay one
// text on both sides. Decoding fails with RPC_E_INVALID_DATA on anything malformed (a reference
// past the table among it) and leaves nothing allocated.
#pragma once

#include "wire_buffer.h"

#include "oleauto/bstr.h"
#include "oleauto/interfaces.h"

namespace oleauto::remoting {

// The byte count of a null string.
constexpr std::uint32_t null_string_marker = 0xFFFFFFFFu;

// Variants nest (arrays of variants holding arrays); deeper nesting than this is refused.
constexpr int max_variant_depth = 32;

// Turns object references into the numbers that stand for them on the wire.
class ObjectExporter {
  public:
    // `object` is not null. DISP_E_TYPEMISMATCH for an object that cannot cross.
    virtual HRESULT export_object(IUnknown* object, VARTYPE vt, std::uint32_t& number) = 0;

  protected:
    ~ObjectExporter() = default;
};

// Turns object numbers back into references; `number` is not 0. Each call hands out a new
// reference that the caller owns.
class ObjectImporter {
  public:
    virtual HRESULT import_dispatch(std::uint32_t number, IDispatch** out) = 0;
    virtual HRESULT import_unknown(std::uint32_t number, IUnknown** out) = 0;

  protected:
    ~ObjectImporter() = default;
};

// DISP_E_BADVARTYPE for a type the runtime does not know (or an array whose element type or size
// disagrees with the variant's), E_INVALIDARG for a null VT_BYREF pointer or nesting that is too
// deep, or the exporter's status.
HRESULT encode_variant(WireWriter& writer, const VARIANT& value, ObjectExporter& exporter);
// On success `out` holds the decoded value, which the caller owns; on failure it is VT_EMPTY.
HRESULT decode_variant(WireReader& reader, VARIANT& out, ObjectImporter& importer);

void encode_string(WireWriter& writer, BSTR text);
// On success `out` is a new string (null for a null string) that the caller frees; made in
// `blocks` when given. Inline: the decoder of an array of strings calls it for every element.
inline HRESULT decode_string(WireReader& reader, BSTR& out, BstrBlocks* blocks = nullptr) {
    out = nullptr;
    std::uint32_t size = 0;
    if (!reader.u32(size))
        return RPC_E_INVALID_DATA;
    if (size == null_string_marker)
        return S_OK;
    const std::uint8_t* bytes = nullptr;
    if (!reader.bytes(size, bytes))
        return RPC_E_INVALID_DATA;
    out = blocks ? blocks->make(bytes, size)
                 : SysAllocStringByteLen(reinterpret_cast<const char*>(bytes), size);
    return out ? S_OK : E_OUTOFMEMORY;
}

// Writes the record's fields; pfnDeferredFillIn must already have been called.
void encode_exception(WireWriter& writer, const EXCEPINFO& info);
// On success `out` holds the record with new strings and no deferred fill-in; on failure it is
// zeroed.
HRESULT decode_exception(WireReader& reader, EXCEPINFO& out);

} // namespace oleauto::remoting
