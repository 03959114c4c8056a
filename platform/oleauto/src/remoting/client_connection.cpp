#include "client_connection.h"

#include "frame_channel.h"
#include "messages.h"

namespace oleauto::remoting {

ClientConnection::ClientConnection(ServerProcess process)
    : m_channel(std::move(process.channel)), m_pid(process.pid) {}

ClientConnection::~ClientConnection() { disconnect(ReapPolicy::AwaitExit); }

void ClientConnection::disconnect(ReapPolicy policy) {
    // Closing first: the server sees the end of its channel and exits on its own.
    m_channel.reset();
    reap_server(std::exchange(m_pid, -1), policy);
}

HRESULT ClientConnection::exchange(WireWriter& request, std::vector<std::uint8_t>& answer) {
    std::lock_guard lock(m_mutex);
    if (!m_channel)
        return RPC_E_DISCONNECTED;
    switch (send_frame(m_channel.get(), request)) {
    case FrameStatus::Ok:
        break;
    case FrameStatus::TooLarge:
        return E_OUTOFMEMORY;
    default:
        disconnect(ReapPolicy::AwaitExit);
        return RPC_E_DISCONNECTED;
    }
    switch (m_receiver.receive(m_channel.get(), answer)) {
    case FrameStatus::Ok:
        return S_OK;
    case FrameStatus::TooLarge:
        disconnect(ReapPolicy::Kill);
        return RPC_E_INVALID_DATA;
    default:
        disconnect(ReapPolicy::AwaitExit);
        return RPC_E_DISCONNECTED;
    }
}

void ClientConnection::release(std::uint32_t object) {
    std::lock_guard lock(m_mutex);
    if (!m_channel)
        return;
    WireWriter message;
    encode_release(message, object);
    if (send_frame(m_channel.get(), message) != FrameStatus::Ok)
        disconnect(ReapPolicy::AwaitExit);
}

} // namespace oleauto::remoting
