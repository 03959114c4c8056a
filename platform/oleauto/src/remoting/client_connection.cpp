#include "client_connection.h"

#include "frame_channel.h"
#include "messages.h"

namespace oleauto::remoting {

ClientConnection::ClientConnection(ServerProcess process) : m_server(std::move(process)) {}

ClientConnection::~ClientConnection() {
    disconnect(ReapPolicy::AwaitExit);
}

void ClientConnection::disconnect(ReapPolicy policy) {
    // The channel is closed first: the server sees its end and exits on its own.
    reap_server(m_server, policy);
}

HRESULT ClientConnection::exchange(WireWriter& request, std::vector<std::uint8_t>& answer) {
    std::lock_guard lock(m_mutex);
    if (!m_server.channel)
        return RPC_E_DISCONNECTED;
    switch (send_frame(m_server.channel.get(), request)) {
    case FrameStatus::Ok:
        break;
    case FrameStatus::TooLarge:
        return E_OUTOFMEMORY;
    default:
        disconnect(ReapPolicy::AwaitExit);
        return RPC_E_DISCONNECTED;
    }
    switch (m_receiver.receive(m_server.channel.get(), answer)) {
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
    if (!m_server.channel)
        return;
    WireWriter message;
    encode_release(message, object);
    if (send_frame(m_server.channel.get(), message) != FrameStatus::Ok)
        disconnect(ReapPolicy::AwaitExit);
}

} // namespace oleauto::remoting
