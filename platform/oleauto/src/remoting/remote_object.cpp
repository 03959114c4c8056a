#include "remote_object.h"

#include "messages.h"

#include <atomic>
#include <new>

namespace oleauto::remoting {
namespace {

// Asked of an object passed as an argument, to find out whether it is one of our proxies.
// {6F1D3A52-2C47-4B8E-9A10-3E5C7D9B0F24}
constexpr IID IID_RemoteObject = {
    0x6F1D3A52, 0x2C47, 0x4B8E, {0x9A, 0x10, 0x3E, 0x5C, 0x7D, 0x9B, 0x0F, 0x24}};

class RemoteObject final : public IDispatch {
  public:
    RemoteObject(std::shared_ptr<ClientConnection> connection, std::uint32_t number)
        : m_connection(std::move(connection)), m_number(number) {}

    ClientConnection* connection() const { return m_connection.get(); }
    std::uint32_t number() const { return m_number; }

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppvObject = static_cast<IUnknown*>(this);
        } else if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_RemoteObject)) {
            *ppvObject = static_cast<IDispatch*>(this);
        } else {
            *ppvObject = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG left = --m_references;
        if (left == 0) {
            m_connection->release(m_number);
            delete this;
        }
        return left;
    }

    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo)
            return E_INVALIDARG;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
        if (ppTInfo)
            *ppTInfo = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  private:
    ~RemoteObject() = default;

    std::shared_ptr<ClientConnection> m_connection;
    std::uint32_t m_number;
    std::atomic<ULONG> m_references{1};
};

// Arguments cross as object numbers only when they are proxies of the same server; anything else
// would need calls from the server back into this process, which the channel does not carry.
class ClientMarshaller final : public ObjectExporter, public ObjectImporter {
  public:
    explicit ClientMarshaller(const std::shared_ptr<ClientConnection>& connection)
        : m_connection(connection) {}

    HRESULT export_object(IUnknown* object, VARTYPE, std::uint32_t& number) override {
        void* found = nullptr;
        if (FAILED(object->QueryInterface(IID_RemoteObject, &found)) || !found)
            return DISP_E_TYPEMISMATCH;
        auto* proxy = static_cast<RemoteObject*>(static_cast<IDispatch*>(found));
        bool ours = proxy->connection() == m_connection.get();
        number = proxy->number();
        proxy->Release(); // the caller still holds `object` for the length of the call
        return ours ? S_OK : DISP_E_TYPEMISMATCH;
    }
    HRESULT import_dispatch(std::uint32_t number, IDispatch** out) override {
        *out = make_remote_object(m_connection, number);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT import_unknown(std::uint32_t number, IUnknown** out) override {
        *out = make_remote_object(m_connection, number);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    const std::shared_ptr<ClientConnection>& m_connection;
};

HRESULT RemoteObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                    DISPID* rgDispId) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (cNames && (!rgszNames || !rgDispId))
        return E_INVALIDARG;
    WireWriter request;
    if (HRESULT hr = encode_names(request, m_number, rgszNames, cNames, lcid); FAILED(hr))
        return hr;
    FrameBytes body;
    if (HRESULT hr = m_connection->exchange(request, body); FAILED(hr))
        return hr;
    NamesAnswer answer;
    HRESULT decoded = decode_names_answer(body, answer);
    m_connection->recycle(std::move(body));
    if (FAILED(decoded))
        return decoded;
    if (answer.ids.size() != cNames)
        return RPC_E_INVALID_DATA;
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = answer.ids[i];
    return answer.status;
}

HRESULT RemoteObject::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                             DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                             UINT* puArgErr) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!pDispParams)
        return E_INVALIDARG;
    ClientMarshaller marshaller(m_connection);
    WireWriter request;
    UINT bad_argument = 0;
    if (HRESULT hr = encode_invoke(request, m_number, dispIdMember, lcid, wFlags, pVarResult != nullptr,
                                   *pDispParams, marshaller, &bad_argument);
        FAILED(hr)) {
        if (puArgErr && hr != E_INVALIDARG)
            *puArgErr = bad_argument;
        return hr;
    }
    FrameBytes body;
    if (HRESULT hr = m_connection->exchange(request, body); FAILED(hr))
        return hr;
    InvokeAnswer answer;
    HRESULT decoded = decode_invoke_answer(body, answer, marshaller);
    m_connection->recycle(std::move(body));
    if (FAILED(decoded))
        return decoded;
    if (pVarResult && answer.has_result) {
        *pVarResult = answer.result;
        VariantInit(&answer.result);
    }
    if (pExcepInfo && answer.has_exception) {
        *pExcepInfo = answer.exception;
        answer.exception = EXCEPINFO{};
    }
    if (puArgErr && (answer.status == DISP_E_TYPEMISMATCH || answer.status == DISP_E_PARAMNOTFOUND))
        *puArgErr = answer.argument_error;
    return answer.status;
}

} // namespace

IDispatch* make_remote_object(std::shared_ptr<ClientConnection> connection, std::uint32_t number) {
    return new (std::nothrow) RemoteObject(std::move(connection), number);
}

} // namespace oleauto::remoting
