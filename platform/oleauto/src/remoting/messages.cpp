#include "messages.h"

#include "grid_encoding.h"

#include <string>

namespace oleauto::remoting {
namespace {

WireReader reader_after_kind(std::span<const std::uint8_t> body) {
    return body.empty() ? WireReader(body.data(), 0) : WireReader(body.data() + 1, body.size() - 1);
}

bool has_kind(std::span<const std::uint8_t> body, MessageKind expected) {
    MessageKind kind{};
    return peek_kind(body, kind) && kind == expected;
}

void free_exception(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info = EXCEPINFO{};
}

} // namespace

void VariantList::resize(std::size_t count) {
    clear();
    m_values.resize(count);
    for (VARIANT& value : m_values)
        VariantInit(&value);
}

void VariantList::clear() {
    for (VARIANT& value : m_values)
        VariantClear(&value);
    m_values.clear();
}

bool peek_kind(std::span<const std::uint8_t> body, MessageKind& kind) {
    if (body.empty())
        return false;
    kind = static_cast<MessageKind>(body[0]);
    return true;
}

void encode_ready(WireWriter& writer, const ReadyMessage& message) {
    writer.u8(static_cast<std::uint8_t>(MessageKind::Ready));
    writer.u32(ready_magic);
    writer.i32(message.status);
    writer.u32(message.root);
}

HRESULT decode_ready(std::span<const std::uint8_t> body, ReadyMessage& out) {
    if (!has_kind(body, MessageKind::Ready))
        return RPC_E_INVALID_DATA;
    WireReader reader = reader_after_kind(body);
    std::uint32_t magic = 0;
    ReadyMessage message;
    if (!reader.u32(magic) || magic != ready_magic || !reader.i32(message.status) ||
        !reader.u32(message.root) || !reader.at_end())
        return RPC_E_INVALID_DATA;
    if (SUCCEEDED(message.status) && message.root == 0)
        return RPC_E_INVALID_DATA;
    out = message;
    return S_OK;
}

HRESULT encode_invoke(WireWriter& writer, std::uint32_t object, DISPID member, LCID lcid, WORD flags,
                      bool wants_result, const DISPPARAMS& parameters, ObjectExporter& exporter,
                      UINT* bad_argument) {
    if (parameters.cNamedArgs > parameters.cArgs || (parameters.cArgs && !parameters.rgvarg) ||
        (parameters.cNamedArgs && !parameters.rgdispidNamedArgs))
        return E_INVALIDARG;
    writer.u8(static_cast<std::uint8_t>(MessageKind::Invoke));
    writer.u32(object);
    writer.i32(member);
    writer.u32(lcid);
    writer.u16(flags);
    writer.u8(wants_result ? 1 : 0);
    writer.u32(parameters.cArgs);
    writer.u32(parameters.cNamedArgs);
    for (UINT i = 0; i < parameters.cNamedArgs; ++i)
        writer.i32(parameters.rgdispidNamedArgs[i]);
    for (UINT i = 0; i < parameters.cArgs; ++i) {
        if (HRESULT hr = encode_variant(writer, parameters.rgvarg[i], exporter); FAILED(hr)) {
            if (bad_argument)
                *bad_argument = i;
            return hr;
        }
    }
    return S_OK;
}

HRESULT decode_invoke(std::span<const std::uint8_t> body, InvokeRequest& out, ObjectImporter& importer) {
    if (!has_kind(body, MessageKind::Invoke))
        return RPC_E_INVALID_DATA;
    WireReader reader = reader_after_kind(body);
    std::uint8_t wants_result = 0;
    std::uint32_t count = 0;
    std::uint32_t named_count = 0;
    if (!reader.u32(out.object) || !reader.i32(out.member) || !reader.u32(out.lcid) ||
        !reader.u16(out.flags) || !reader.u8(wants_result) || wants_result > 1 || !reader.u32(count) ||
        !reader.u32(named_count))
        return RPC_E_INVALID_DATA;
    out.wants_result = wants_result == 1;
    // Each argument takes at least its 2-byte type, each name 4 bytes.
    if (named_count > count || count > reader.remaining() / 2 ||
        std::uint64_t(named_count) * 4 + std::uint64_t(count) * 2 > reader.remaining())
        return RPC_E_INVALID_DATA;
    out.named.resize(named_count);
    for (DISPID& id : out.named) {
        if (!reader.i32(id))
            return RPC_E_INVALID_DATA;
    }
    out.arguments.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (HRESULT hr = decode_variant(reader, out.arguments[i], importer); FAILED(hr)) {
            out.arguments.clear();
            return hr;
        }
    }
    if (!reader.at_end()) {
        out.arguments.clear();
        return RPC_E_INVALID_DATA;
    }
    return S_OK;
}

InvokeAnswer::~InvokeAnswer() {
    VariantClear(&result);
    free_exception(exception);
}

HRESULT encode_invoke_answer(WireWriter& writer, HRESULT status, UINT argument_error, const VARIANT* result,
                             const EXCEPINFO* exception, ObjectExporter& exporter) {
    writer.u8(static_cast<std::uint8_t>(MessageKind::InvokeAnswer));
    writer.i32(status);
    writer.u32(argument_error);
    writer.u8(result ? 1 : 0);
    if (result) {
        if (HRESULT hr = encode_variant(writer, *result, exporter); FAILED(hr))
            return hr;
    }
    writer.u8(exception ? 1 : 0);
    if (exception)
        encode_exception(writer, *exception);
    return S_OK;
}

HRESULT encode_invoke_answer(WireWriter& writer, IVariantGrid& result) {
    writer.u8(static_cast<std::uint8_t>(MessageKind::InvokeAnswer));
    writer.i32(S_OK);
    writer.u32(0);
    writer.u8(1);
    if (HRESULT hr = encode_grid(writer, result); FAILED(hr))
        return hr;
    writer.u8(0);
    return S_OK;
}

HRESULT decode_invoke_answer(std::span<const std::uint8_t> body, InvokeAnswer& out,
                             ObjectImporter& importer) {
    if (!has_kind(body, MessageKind::InvokeAnswer))
        return RPC_E_INVALID_DATA;
    WireReader reader = reader_after_kind(body);
    std::uint8_t has_result = 0;
    if (!reader.i32(out.status) || !reader.u32(out.argument_error) || !reader.u8(has_result) ||
        has_result > 1)
        return RPC_E_INVALID_DATA;
    if (has_result) {
        if (HRESULT hr = decode_variant(reader, out.result, importer); FAILED(hr))
            return hr;
        out.has_result = true;
    }
    std::uint8_t has_exception = 0;
    if (!reader.u8(has_exception) || has_exception > 1)
        return RPC_E_INVALID_DATA;
    if (has_exception) {
        if (HRESULT hr = decode_exception(reader, out.exception); FAILED(hr))
            return hr;
        out.has_exception = true;
    }
    return reader.at_end() ? S_OK : RPC_E_INVALID_DATA;
}

NamesRequest::~NamesRequest() {
    for (BSTR name : names)
        SysFreeString(name);
}

HRESULT encode_names(WireWriter& writer, std::uint32_t object, LPOLESTR* names, UINT count, LCID lcid) {
    if (count && !names)
        return E_INVALIDARG;
    writer.u8(static_cast<std::uint8_t>(MessageKind::GetIDsOfNames));
    writer.u32(object);
    writer.u32(lcid);
    writer.u32(count);
    for (UINT i = 0; i < count; ++i) {
        if (!names[i])
            return E_INVALIDARG;
        std::size_t length = std::char_traits<char16_t>::length(names[i]);
        if (length > max_frame_body / 2)
            return E_INVALIDARG;
        writer.u32(static_cast<std::uint32_t>(length * 2));
        writer.raw(names[i], length * 2);
    }
    return S_OK;
}

HRESULT decode_names(std::span<const std::uint8_t> body, NamesRequest& out) {
    if (!has_kind(body, MessageKind::GetIDsOfNames))
        return RPC_E_INVALID_DATA;
    WireReader reader = reader_after_kind(body);
    std::uint32_t count = 0;
    if (!reader.u32(out.object) || !reader.u32(out.lcid) || !reader.u32(count) ||
        count > reader.remaining() / 4)
        return RPC_E_INVALID_DATA;
    out.names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        BSTR name = nullptr;
        if (HRESULT hr = decode_string(reader, name); FAILED(hr))
            return hr;
        if (!name) {
            name = SysAllocString(u"");
            if (!name)
                return E_OUTOFMEMORY;
        }
        out.names.push_back(name);
    }
    return reader.at_end() ? S_OK : RPC_E_INVALID_DATA;
}

void encode_names_answer(WireWriter& writer, HRESULT status, const DISPID* ids, UINT count) {
    writer.u8(static_cast<std::uint8_t>(MessageKind::NamesAnswer));
    writer.i32(status);
    writer.u32(count);
    for (UINT i = 0; i < count; ++i)
        writer.i32(ids[i]);
}

HRESULT decode_names_answer(std::span<const std::uint8_t> body, NamesAnswer& out) {
    if (!has_kind(body, MessageKind::NamesAnswer))
        return RPC_E_INVALID_DATA;
    WireReader reader = reader_after_kind(body);
    std::uint32_t count = 0;
    if (!reader.i32(out.status) || !reader.u32(count) || count > reader.remaining() / 4)
        return RPC_E_INVALID_DATA;
    out.ids.resize(count);
    for (DISPID& id : out.ids) {
        if (!reader.i32(id))
            return RPC_E_INVALID_DATA;
    }
    return reader.at_end() ? S_OK : RPC_E_INVALID_DATA;
}

void encode_release(WireWriter& writer, std::uint32_t object) {
    writer.u8(static_cast<std::uint8_t>(MessageKind::Release));
    writer.u32(object);
}

HRESULT decode_release(std::span<const std::uint8_t> body, std::uint32_t& object) {
    if (!has_kind(body, MessageKind::Release))
        return RPC_E_INVALID_DATA;
    WireReader reader = reader_after_kind(body);
    return reader.u32(object) && reader.at_end() ? S_OK : RPC_E_INVALID_DATA;
}

} // namespace oleauto::remoting
