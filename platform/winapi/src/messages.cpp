// PostQuitMessage and the hook through which the window program's message loop receives it.
#include "winapi/messages.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_mutex;
winapi::QuitHandler g_handler;
std::optional<int> g_pending;

} // namespace

extern "C" void PostQuitMessage(int exitCode) {
    winapi::QuitHandler handler;
    {
        std::lock_guard lock(g_mutex);
        if (!g_handler) {
            g_pending = exitCode;
            return;
        }
        handler = g_handler;
    }
    handler(exitCode); // outside the lock: the handler may install another one
}

namespace winapi {

QuitHandler set_quit_handler(QuitHandler handler) {
    std::optional<int> pending;
    QuitHandler previous;
    {
        std::lock_guard lock(g_mutex);
        previous = std::exchange(g_handler, handler);
        if (handler)
            pending = std::exchange(g_pending, std::nullopt);
    }
    if (pending && handler)
        handler(*pending);
    return previous;
}

std::optional<int> take_quit_request() {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_pending, std::nullopt);
}

} // namespace winapi
