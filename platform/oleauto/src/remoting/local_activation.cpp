#include "local_activation.h"

namespace oleauto::remoting {

HRESULT create_local_instance(const std::string&, REFCLSID, REFIID, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    return CO_E_SERVER_EXEC_FAILURE;
}

} // namespace oleauto::remoting
