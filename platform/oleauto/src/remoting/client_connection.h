// The client's end of one server process: its channel, its process, and whether it is still
// there. Shared by every proxy of that server; the last one to go closes the channel and collects
// the process.
//
// A copy of the client made by fork() shares the channel but does not own the server: there every
// call fails with RPC_E_WRONG_THREAD, releases send nothing, and the last release only closes the
// copy's descriptors, so that the copy cannot end objects or the server of the original.
#pragma once

#include "frame_channel.h"
#include "server_process.h"
#include "wire_buffer.h"

#include <mutex>
#include <vector>

namespace oleauto::remoting {

class ClientConnection {
  public:
    explicit ClientConnection(ServerProcess process);
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    ~ClientConnection();

    // Sends the request and receives its answer. RPC_E_WRONG_THREAD in a forked copy of the client,
    // RPC_E_DISCONNECTED when the server has gone
    // (now or before: the connection then stays down), RPC_E_INVALID_DATA when the server sent an
    // oversized frame (the server is then killed), E_OUTOFMEMORY for a request over the size limit.
    HRESULT exchange(WireWriter& request, FrameBytes& answer);
    // Takes back the storage of an answer that has been decoded, for the next answer to fill: a
    // large one (a range's values) then lands in memory that is already mapped.
    void recycle(FrameBytes answer);
    // Tells the server that the client holds no more references through `object`.
    void release(std::uint32_t object);

  private:
    void disconnect(ReapPolicy policy);
    bool in_owner() const;

    pid_t m_owner; // the process that started the server
    std::mutex m_mutex;
    ServerProcess m_server; // its channel is empty once the server is gone
    FrameReceiver m_receiver;
    FrameBytes m_spare; // storage of an earlier answer, for the next one
};

} // namespace oleauto::remoting
