// The server's end of a channel: the objects it has handed to the client, by number, and the loop
// that answers the client's requests.
#pragma once

#include "frame_channel.h"
#include "variant_codec.h"

#include "oleauto/ref_ptr.h"

#include <map>
#include <span>
#include <vector>

namespace oleauto::remoting {

class ServerSession final : private ObjectExporter, private ObjectImporter {
  public:
    enum class End {
        Released,  // the client released its last reference
        Closed,    // the client went away
        Violation, // the client broke the protocol or the channel failed
    };

    explicit ServerSession(int channel) : m_channel(channel) {}
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;
    ~ServerSession() { release_all(); }

    // Tells the client the outcome of creating the root object and, when it exists, serves until
    // the client is done. Releases every object before returning.
    End serve(HRESULT created, RefPtr<IDispatch> root);

  private:
    struct Entry {
        RefPtr<IUnknown> unknown;
        RefPtr<IDispatch> dispatch; // empty when the object has no IDispatch
    };

    HRESULT export_object(IUnknown* object, VARTYPE vt, std::uint32_t& number) override;
    HRESULT import_dispatch(std::uint32_t number, IDispatch** out) override;
    HRESULT import_unknown(std::uint32_t number, IUnknown** out) override;

    std::uint32_t add(Entry entry);
    // The object a call names: RPC_E_INVALID_DATA for a number never handed out, E_NOINTERFACE
    // for one without IDispatch.
    HRESULT dispatch_of(std::uint32_t object, IDispatch*& target) const;
    // Each sends its answer and says how the sending went.
    FrameStatus answer_invoke(std::span<const std::uint8_t> body);
    FrameStatus answer_names(std::span<const std::uint8_t> body);
    void withdraw_exports();
    void release_all();

    int m_channel;
    // A client making calls one after another sends the next within this long of an answer.
    FrameReceiver m_receiver{std::chrono::microseconds(100)};
    // The storage of the last large answer, reused by the next: a range's values then fill
    // memory that is already mapped instead of faulting in 10 MB again.
    FrameBytes m_answer_storage;
    std::map<std::uint32_t, Entry> m_objects;
    std::uint32_t m_next_number = 1;
    std::vector<std::uint32_t> m_exported; // numbers handed out by the answer being built
};

} // namespace oleauto::remoting
