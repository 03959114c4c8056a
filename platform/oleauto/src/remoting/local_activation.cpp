#include "local_activation.h"

#include "frame_channel.h"
#include "messages.h"
#include "remote_object.h"
#include "server_process.h"

namespace oleauto::remoting {
namespace {

// A server that has not said it is ready by then is taken for one that hangs, and is killed.
constexpr int startup_timeout_ms = 30000;

} // namespace

HRESULT create_local_instance(const std::string& program, REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    bool wants_unknown = IsEqualIID(riid, IID_IUnknown);
    if (!wants_unknown && !IsEqualIID(riid, IID_IDispatch))
        return E_NOINTERFACE;

    ServerProcess process;
    if (HRESULT hr = start_server(program, clsid, process); FAILED(hr))
        return hr;
    FrameBytes body;
    FrameStatus status = receive_frame(process.channel.get(), body, startup_timeout_ms);
    ReadyMessage ready;
    if (status != FrameStatus::Ok || FAILED(decode_ready(body, ready))) {
        reap_server(process, status == FrameStatus::Closed ? ReapPolicy::AwaitExit : ReapPolicy::Kill);
        return CO_E_SERVER_EXEC_FAILURE;
    }
    if (FAILED(ready.status)) {
        // The program runs but could not make its object; its status says why.
        reap_server(process, ReapPolicy::AwaitExit);
        return ready.status;
    }
    auto connection = std::make_shared<ClientConnection>(std::move(process));
    IDispatch* root = make_remote_object(std::move(connection), ready.root);
    if (!root)
        return E_OUTOFMEMORY;
    if (wants_unknown)
        *ppv = static_cast<IUnknown*>(root);
    else
        *ppv = root;
    return S_OK;
}

} // namespace oleauto::remoting
