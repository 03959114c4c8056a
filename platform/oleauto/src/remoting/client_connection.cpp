#include "client_connection.h"

#include "frame_channel.h"
#include "messages.h"

#include <unistd.h>

namespace oleauto::remoting {

ClientConnection::ClientConnection(ServerProcess process)
    : m_owner(::getpid()), m_server(std::move(process)) {}

ClientConnection::~ClientConnection() {
    if (in_owner()) {
        disconnect(ReapPolicy::AwaitExit);
        return;
    }
    m_server.channel.reset();
    m_server.process.reset();
}

bool ClientConnection::in_owner() const {
    return ::getpid() == m_owner;
}

void ClientConnection::disconnect(ReapPolicy policy) {
    // The channel is closed first: the server sees its end and exits on its own.
    reap_server(m_server, policy);
}

HRESULT ClientConnection::exchange(WireWriter& request, FrameBytes& answer) {
    // Checked before locking: a fork() may have copied the lock while another thread held it.
    if (!in_owner())
        return RPC_E_WRONG_THREAD;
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
    if (answer.capacity() < m_spare.capacity())
        answer.swap(m_spare);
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

void ClientConnection::recycle(FrameBytes answer) {
    // Kept up to a size that a range's values reach; a rarer, larger answer goes back to the
    // system.
    constexpr std::size_t largest_kept = std::size_t(64) << 20;
    if (answer.capacity() > largest_kept)
        return;
    std::lock_guard lock(m_mutex);
    if (answer.capacity() > m_spare.capacity())
        m_spare.swap(answer);
}

void ClientConnection::release(std::uint32_t object) {
    if (!in_owner())
        return;
    std::lock_guard lock(m_mutex);
    if (!m_server.channel)
        return;
    WireWriter message;
    encode_release(message, object);
    if (send_frame(m_server.channel.get(), message) != FrameStatus::Ok)
        disconnect(ReapPolicy::AwaitExit);
}

} // namespace oleauto::remoting
