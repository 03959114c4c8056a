// The messages between a client and its local server. Each is the body of one frame and starts
// with its kind:
//
//   server → client, once, first:
//     Ready         u8 0x80, u32 magic "OAW1", i32 status, u32 root object number
//   client → server, each answered by the matching answer before the next request:
//     Invoke        u8 0x01, u32 object, i32 member, u32 lcid, u16 flags, u8 wants result,
//                   u32 argument count, u32 named count, named count × i32 dispid,
//                   argument count × variant (in rgvarg order: the last argument first)
//     GetIDsOfNames u8 0x02, u32 object, u32 lcid, u32 name count, name count × string
//   client → server, never answered:
//     Release       u8 0x03, u32 object
//   server → client:
//     InvokeAnswer  u8 0x81, i32 status, u32 argument error, u8 has result, [variant],
//                   u8 has exception, [exception]
//     NamesAnswer   u8 0x82, i32 status, u32 count, count × i32 dispid
//
// Variants, strings and exceptions are laid out as variant_codec.h shows. A message must end
// exactly where its last field does.
#pragma once

#include "variant_codec.h"

#include "oleauto/variant_grid.h"

#include <span>
#include <string>
#include <vector>

namespace oleauto::remoting {

enum class MessageKind : std::uint8_t {
    Invoke = 0x01,
    GetIDsOfNames = 0x02,
    Release = 0x03,
    Ready = 0x80,
    InvokeAnswer = 0x81,
    NamesAnswer = 0x82,
};

constexpr std::uint32_t ready_magic = 0x3157414F; // "OAW1"

// Variants that are cleared when the list goes away.
class VariantList {
  public:
    VariantList() = default;
    VariantList(const VariantList&) = delete;
    VariantList& operator=(const VariantList&) = delete;
    ~VariantList() { clear(); }
    void resize(std::size_t count);
    void clear();
    VARIANT* data() { return m_values.data(); }
    std::size_t size() const { return m_values.size(); }
    VARIANT& operator[](std::size_t i) { return m_values[i]; }

  private:
    std::vector<VARIANT> m_values;
};

// The kind of a message body; false for an empty body.
bool peek_kind(std::span<const std::uint8_t> body, MessageKind& kind);

struct ReadyMessage {
    HRESULT status = S_OK;
    std::uint32_t root = 0;
};
void encode_ready(WireWriter& writer, const ReadyMessage& message);
HRESULT decode_ready(std::span<const std::uint8_t> body, ReadyMessage& out);

struct InvokeRequest {
    std::uint32_t object = 0;
    DISPID member = 0;
    LCID lcid = 0;
    WORD flags = 0;
    bool wants_result = false;
    std::vector<DISPID> named;
    VariantList arguments;
};
// On failure *bad_argument (when not null) is the rgvarg index of the argument that could not be
// sent.
HRESULT encode_invoke(WireWriter& writer, std::uint32_t object, DISPID member, LCID lcid, WORD flags,
                      bool wants_result, const DISPPARAMS& parameters, ObjectExporter& exporter,
                      UINT* bad_argument);
HRESULT decode_invoke(std::span<const std::uint8_t> body, InvokeRequest& out, ObjectImporter& importer);

struct InvokeAnswer {
    InvokeAnswer() { VariantInit(&result); }
    InvokeAnswer(const InvokeAnswer&) = delete;
    InvokeAnswer& operator=(const InvokeAnswer&) = delete;
    ~InvokeAnswer();
    HRESULT status = S_OK;
    UINT argument_error = 0;
    bool has_result = false;
    VARIANT result;
    bool has_exception = false;
    EXCEPINFO exception{};
};
// result and exception may be null (not sent).
HRESULT encode_invoke_answer(WireWriter& writer, HRESULT status, UINT argument_error, const VARIANT* result,
                             const EXCEPINFO* exception, ObjectExporter& exporter);
// The answer of a call that succeeded with a grid of variants for its result, which goes as the
// array it stands for (grid_encoding.h).
HRESULT encode_invoke_answer(WireWriter& writer, IVariantGrid& result);
HRESULT decode_invoke_answer(std::span<const std::uint8_t> body, InvokeAnswer& out, ObjectImporter& importer);

struct NamesRequest {
    NamesRequest() = default;
    NamesRequest(const NamesRequest&) = delete;
    NamesRequest& operator=(const NamesRequest&) = delete;
    ~NamesRequest();
    std::uint32_t object = 0;
    LCID lcid = 0;
    std::vector<BSTR> names; // owned; never null (a null name arrives as an empty one)
};
// E_INVALIDARG for a null name.
HRESULT encode_names(WireWriter& writer, std::uint32_t object, LPOLESTR* names, UINT count, LCID lcid);
HRESULT decode_names(std::span<const std::uint8_t> body, NamesRequest& out);

struct NamesAnswer {
    HRESULT status = S_OK;
    std::vector<DISPID> ids;
};
void encode_names_answer(WireWriter& writer, HRESULT status, const DISPID* ids, UINT count);
HRESULT decode_names_answer(std::span<const std::uint8_t> body, NamesAnswer& out);

void encode_release(WireWriter& writer, std::uint32_t object);
HRESULT decode_release(std::span<const std::uint8_t> body, std::uint32_t& object);

} // namespace oleauto::remoting
