#include "wire_fuzz_target.h"

#include "messages.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace oleauto::remoting;

namespace oleauto_wire_fuzz {
namespace {

// Stands in for every object number below 64 with one counted object; higher numbers are unknown.
class CountedObjects final : public ObjectImporter {
  public:
    HRESULT import_dispatch(std::uint32_t number, IDispatch** out) override {
        if (number >= 64)
            return RPC_E_INVALID_DATA;
        m_object.AddRef();
        *out = &m_object;
        return S_OK;
    }
    HRESULT import_unknown(std::uint32_t number, IUnknown** out) override {
        IDispatch* object = nullptr;
        HRESULT hr = import_dispatch(number, &object);
        *out = object;
        return hr;
    }
    long live() const { return m_object.count; }

  private:
    struct Object final : IDispatch {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return static_cast<ULONG>(++count); }
        ULONG Release() override {
            if (count <= 0)
                std::abort(); // released more often than taken
            return static_cast<ULONG>(--count);
        }
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return E_NOTIMPL;
        }
        long count = 0;
    };
    Object m_object;
};

} // namespace

int decode_every_message(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> body(data, data + size);
    CountedObjects objects;
    int accepted = 0;
    {
        InvokeRequest request;
        accepted += SUCCEEDED(decode_invoke(body, request, objects));
    }
    {
        InvokeAnswer answer;
        accepted += SUCCEEDED(decode_invoke_answer(body, answer, objects));
    }
    {
        NamesRequest request;
        accepted += SUCCEEDED(decode_names(body, request));
    }
    {
        NamesAnswer answer;
        accepted += SUCCEEDED(decode_names_answer(body, answer));
    }
    {
        ReadyMessage ready;
        accepted += SUCCEEDED(decode_ready(body, ready));
    }
    {
        std::uint32_t object = 0;
        accepted += SUCCEEDED(decode_release(body, object));
    }
    if (objects.live() != 0)
        std::abort(); // a decoder kept a reference it took
    return accepted;
}

} // namespace oleauto_wire_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oleauto_wire_fuzz::decode_every_message(data, size);
    return 0;
}

// The seeds are recorded traffic: each is a real message, which exactly one decoder accepts.
extern "C" bool fuzz_replay_is_valid(const std::uint8_t* data, std::size_t size) {
    const int accepted = oleauto_wire_fuzz::decode_every_message(data, size);
    if (accepted != 1)
        std::fprintf(stderr, "accepted by %d decoders, expected 1\n", accepted);
    return accepted == 1;
}
