// Starting a local server process and connecting to it.
#pragma once

#include "oleauto/interfaces.h"

#include <string>

namespace oleauto::remoting {

// Starts a new process of `program` (an absolute path) serving the class `clsid`, and returns in
// *ppv a proxy for its root object with the interface riid (IUnknown or IDispatch); the caller
// owns its reference. E_POINTER for a null ppv; E_NOINTERFACE for another riid (nothing is
// started then); CO_E_SERVER_EXEC_FAILURE when the server cannot be started, exits, says something
// else than the protocol's first message, or says nothing for 30 seconds; the status of the
// server's class factory when the server runs but could not make its object. Nothing is left
// running after a failure.
HRESULT create_local_instance(const std::string& program, REFCLSID clsid, REFIID riid, void** ppv);

} // namespace oleauto::remoting
