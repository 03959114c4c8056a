// Starting a local server process and connecting to it.
#pragma once

#include "oleauto/interfaces.h"

#include <string>

namespace oleauto::remoting {

// Starts a new process of `program` (an absolute path) serving the class `clsid`, and returns in
// *ppv a proxy for its root object with the interface riid (IUnknown or IDispatch).
// CO_E_SERVER_EXEC_FAILURE when the server cannot be started or does not answer; nothing is left
// running then.
HRESULT create_local_instance(const std::string& program, REFCLSID clsid, REFIID riid, void** ppv);

} // namespace oleauto::remoting
