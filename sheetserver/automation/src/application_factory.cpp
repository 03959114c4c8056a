// The class factory of Application and the entry points of the public header.
#include "objects.h"

#include <automation/server.h>

#include <atomic>

namespace sheetserver::automation {

namespace {

class ApplicationFactory final : public IClassFactory {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ObjectRef application = create_application();
        return application->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    ~ApplicationFactory() = default;
    std::atomic<ULONG> m_references{1};
};

} // namespace

oleauto::RefPtr<IDispatch> create_application() {
    return make_application(std::make_shared<ServerState>());
}

oleauto::RefPtr<IClassFactory> create_application_factory() {
    return oleauto::RefPtr<IClassFactory>::adopt(new ApplicationFactory());
}

} // namespace sheetserver::automation
