// The quit request of the message loop.
//
// This layer has no message loop of its own: the window program's loop installs a handler that
// turns the request into its own quit. A request made while no handler is installed is kept and
// handed to the next handler installed, so that a loop started later still ends at once.
#pragma once

#include "winapi/winapi.h"

#include <functional>
#include <optional>

extern "C" {
// Asks the message loop to end with `exitCode` as the program's exit code.
void PostQuitMessage(int exitCode);
}

namespace winapi {

using QuitHandler = std::function<void(int exitCode)>;

// Installs the handler that carries out quit requests and returns the one it replaces. A request
// that is pending when a handler is installed is delivered to it at once. An empty handler makes
// later requests pending again.
QuitHandler set_quit_handler(QuitHandler handler);

// Takes the pending quit request, if any (a request is pending only while no handler is installed).
std::optional<int> take_quit_request();

} // namespace winapi
