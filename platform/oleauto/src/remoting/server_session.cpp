#include "server_session.h"

#include "frame_channel.h"
#include "freeing_beside.h"
#include "grid_answer.h"
#include "messages.h"

namespace oleauto::remoting {

std::uint32_t ServerSession::add(Entry entry) {
    while (m_next_number == 0 || m_objects.count(m_next_number))
        ++m_next_number;
    std::uint32_t number = m_next_number++;
    m_objects.emplace(number, std::move(entry));
    return number;
}

HRESULT ServerSession::export_object(IUnknown* object, VARTYPE vt, std::uint32_t& number) {
    Entry entry;
    entry.unknown = RefPtr<IUnknown>::share(object);
    if (vt == VT_DISPATCH)
        entry.dispatch = RefPtr<IDispatch>::share(static_cast<IDispatch*>(object));
    else
        entry.dispatch = entry.unknown.query<IDispatch>(IID_IDispatch);
    number = add(std::move(entry));
    m_exported.push_back(number);
    return S_OK;
}

HRESULT ServerSession::import_dispatch(std::uint32_t number, IDispatch** out) {
    auto found = m_objects.find(number);
    if (found == m_objects.end())
        return RPC_E_INVALID_DATA;
    if (!found->second.dispatch)
        return DISP_E_TYPEMISMATCH;
    *out = RefPtr<IDispatch>(found->second.dispatch).leak();
    return S_OK;
}

HRESULT ServerSession::import_unknown(std::uint32_t number, IUnknown** out) {
    auto found = m_objects.find(number);
    if (found == m_objects.end())
        return RPC_E_INVALID_DATA;
    *out = RefPtr<IUnknown>(found->second.unknown).leak();
    return S_OK;
}

void ServerSession::withdraw_exports() {
    for (std::uint32_t number : m_exported)
        m_objects.erase(number);
    m_exported.clear();
}

void ServerSession::release_all() {
    // Newest first: children usually come after the objects they were taken from.
    while (!m_objects.empty())
        m_objects.erase(std::prev(m_objects.end()));
}

FrameStatus ServerSession::answer_invoke(std::span<const std::uint8_t> body) {
    WireWriter answer(std::move(m_answer_storage));
    // The arguments and the result are freed after the answer is sent, a large array of plain
    // values beside this thread: it takes as long to free as to encode (a range's values put,
    // 130,000 strings, some milliseconds), and the client need not wait for that, in this call or
    // the next.
    VARIANT result;
    VariantInit(&result);
    InvokeRequest request;
    m_exported.clear();
    {
        HRESULT hr = decode_invoke(body, request, *this);
        IDispatch* target = nullptr;
        if (SUCCEEDED(hr))
            hr = dispatch_of(request.object, target);
        if (FAILED(hr)) {
            encode_invoke_answer(answer, hr, 0, nullptr, nullptr, *this);
        } else {
            DISPPARAMS parameters{request.arguments.data(), request.named.data(),
                                  static_cast<UINT>(request.arguments.size()),
                                  static_cast<UINT>(request.named.size())};
            EXCEPINFO exception{};
            UINT argument_error = 0;
            // The target may go away inside the call if it releases itself; keep it.
            RefPtr<IDispatch> keep = RefPtr<IDispatch>::share(target);
            // A member may answer with a grid of variants, written here as the array it stands
            // for (a range's values, straight from the sheet's cells).
            GridAnswerScope grid_answer(&result);
            hr = target->Invoke(request.member, IID_NULL, request.lcid, request.flags, &parameters,
                                request.wants_result ? &result : nullptr, &exception, &argument_error);
            bool raised = hr == DISP_E_EXCEPTION;
            if (raised && exception.pfnDeferredFillIn) {
                exception.pfnDeferredFillIn(&exception);
                exception.pfnDeferredFillIn = nullptr;
            }
            IVariantGrid* grid = request.wants_result && SUCCEEDED(hr) ? grid_answer.grid() : nullptr;
            HRESULT encoded =
                grid ? encode_invoke_answer(answer, *grid)
                     : encode_invoke_answer(answer, hr, argument_error,
                                            request.wants_result && SUCCEEDED(hr) ? &result : nullptr,
                                            raised ? &exception : nullptr, *this);
            if (SUCCEEDED(encoded) && answer.body_size() > max_frame_body)
                encoded = E_OUTOFMEMORY;
            if (FAILED(encoded)) {
                withdraw_exports();
                answer.restart();
                encode_invoke_answer(answer, encoded, 0, nullptr, nullptr, *this);
            }
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
        }
    }
    m_exported.clear();
    FrameStatus sent = send_frame(m_channel, answer);
    // Kept up to a size that a range's values reach; a rarer, larger answer goes back.
    constexpr std::size_t largest_kept = std::size_t(64) << 20;
    if (answer.frame().capacity() <= largest_kept)
        m_answer_storage = answer.release_storage();
    clear_beside(result);
    for (std::size_t index = 0; index < request.arguments.size(); ++index)
        clear_beside(request.arguments[index]);
    return sent;
}

HRESULT ServerSession::dispatch_of(std::uint32_t object, IDispatch*& target) const {
    auto found = m_objects.find(object);
    if (found == m_objects.end())
        return RPC_E_INVALID_DATA;
    target = found->second.dispatch.get();
    return target ? S_OK : E_NOINTERFACE;
}

FrameStatus ServerSession::answer_names(std::span<const std::uint8_t> body) {
    WireWriter answer;
    NamesRequest request;
    HRESULT hr = decode_names(body, request);
    IDispatch* target = nullptr;
    if (SUCCEEDED(hr))
        hr = dispatch_of(request.object, target);
    if (FAILED(hr)) {
        encode_names_answer(answer, hr, nullptr, 0);
    } else {
        auto count = static_cast<UINT>(request.names.size());
        std::vector<DISPID> ids(count, DISPID_UNKNOWN);
        hr = target->GetIDsOfNames(IID_NULL, request.names.data(), count, request.lcid, ids.data());
        encode_names_answer(answer, hr, ids.data(), count);
    }
    return send_frame(m_channel, answer);
}

ServerSession::End ServerSession::serve(HRESULT created, RefPtr<IDispatch> root) {
    ReadyMessage ready;
    ready.status = created;
    if (SUCCEEDED(created)) {
        if (!root)
            ready.status = E_NOINTERFACE;
        else
            ready.root = add(Entry{RefPtr<IUnknown>::share(root.get()), root});
    }
    WireWriter hello;
    encode_ready(hello, ready);
    bool sent = send_frame(m_channel, hello) == FrameStatus::Ok;
    root.reset();
    if (!sent || FAILED(ready.status)) {
        release_all();
        return sent ? End::Released : End::Closed;
    }

    End end = End::Released;
    FrameBytes body;
    while (!m_objects.empty()) {
        FrameStatus status = m_receiver.receive(m_channel, body);
        if (status != FrameStatus::Ok) {
            end = status == FrameStatus::Closed ? End::Closed : End::Violation;
            break;
        }
        MessageKind kind{};
        bool ok = peek_kind(body, kind);
        if (ok && (kind == MessageKind::Invoke || kind == MessageKind::GetIDsOfNames)) {
            status = kind == MessageKind::Invoke ? answer_invoke(body) : answer_names(body);
            if (status != FrameStatus::Ok) {
                end = status == FrameStatus::Closed ? End::Closed : End::Violation;
                break;
            }
        } else if (ok && kind == MessageKind::Release) {
            std::uint32_t number = 0;
            ok = SUCCEEDED(decode_release(body, number));
            // Erasing after the lookup: the object's destructor may run arbitrary code.
            if (ok) {
                auto found = m_objects.find(number);
                if (found != m_objects.end()) {
                    Entry gone = std::move(found->second);
                    m_objects.erase(found);
                }
            }
        } else {
            ok = false;
        }
        if (!ok) {
            end = End::Violation;
            break;
        }
    }
    release_all();
    return end;
}

} // namespace oleauto::remoting
