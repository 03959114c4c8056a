// What the tests of the variant codec share: an exporter and importer for values that hold no
// objects, a frame's body, a value encoded, a body decoded, and the header the codec writes
// before an array's elements.
#pragma once

#include "variant_codec.h"
#include "wire_buffer.h"

#include "oleauto/oleauto.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace oleauto::remoting::codec_test {

// For values without objects: an object met is refused as the codec would refuse a stranger's.
class NoObjects final : public ObjectExporter, public ObjectImporter {
  public:
    HRESULT export_object(IUnknown*, VARTYPE, std::uint32_t&) override { return DISP_E_TYPEMISMATCH; }
    HRESULT import_dispatch(std::uint32_t, IDispatch**) override { return RPC_E_INVALID_DATA; }
    HRESULT import_unknown(std::uint32_t, IUnknown**) override { return RPC_E_INVALID_DATA; }
};

// The frame's bytes after its length.
inline std::vector<std::uint8_t> body_of(WireWriter& writer) {
    return {writer.frame().begin() + 4, writer.frame().end()};
}

// The body of `value` encoded (the encoding must succeed).
inline std::vector<std::uint8_t> encoded(const VARIANT& value) {
    NoObjects objects;
    WireWriter writer;
    EXPECT_EQ(encode_variant(writer, value, objects), S_OK);
    return body_of(writer);
}

// Decodes a body into `out`; `whole`, when given, tells whether every byte was read.
inline HRESULT decode(const std::vector<std::uint8_t>& body, VARIANT& out, bool* whole = nullptr) {
    NoObjects objects;
    WireReader reader(body.data(), body.size());
    HRESULT hr = decode_variant(reader, out, objects);
    if (whole)
        *whole = reader.at_end();
    return hr;
}

// Writes what the codec writes before the elements of the array `value` holds: its type, its
// presence, and its dimensions with their bounds, the first dimension last.
inline void write_array_header(WireWriter& writer, const VARIANT& value) {
    const SAFEARRAY* psa = value.parray;
    writer.u16(value.vt);
    writer.u8(1);
    writer.u16(psa->cDims);
    for (USHORT d = psa->cDims; d-- > 0;) {
        writer.i32(psa->rgsabound[d].lLbound);
        writer.u32(psa->rgsabound[d].cElements);
    }
}

// A broken body is refused, and `out` is left empty.
inline void expect_refused(const std::vector<std::uint8_t>& body) {
    VARIANT got;
    EXPECT_EQ(decode(body, got), RPC_E_INVALID_DATA);
    EXPECT_EQ(got.vt, VT_EMPTY);
}

} // namespace oleauto::remoting::codec_test
