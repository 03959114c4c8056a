#include "winapi/winapi.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex handler_guard;
winapi::MessageBoxHandler& installed_handler() {
    static winapi::MessageBoxHandler handler;
    return handler;
}
} // namespace

namespace winapi {
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler) {
    std::lock_guard lock(handler_guard);
    return std::exchange(installed_handler(), std::move(handler));
}
} // namespace winapi

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    winapi::MessageBoxRequest request{owner, text ? text : "", caption ? caption : "Error", type};
    winapi::MessageBoxHandler handler;
    {
        std::lock_guard lock(handler_guard);
        handler = installed_handler();
    }
    if (handler)
        return handler(request);
    // Nobody to ask: report on standard error and take the default button.
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}
