/*
 * Serves the snap-in's COM class objects. GetSnapinClassObject maps one of three CLSIDs to a new
 * SnapinClassFactory for that class and hands back the requested interface. Each factory's
 * CreateInstance builds the object and queries it, turning exceptions thrown while building into
 * HRESULTs so that none cross the COM boundary. LockServer passes the lock or unlock to the
 * module's lock count.
 */
#include "manager/snapin/class_factories.h"

#include "manager/client/exception.h"
#include "manager/snapin/mmc_component_data.h"
#include "manager/snapin/module_state.h"
#include "manager/snapin/node_types.h"
#include "manager/snapin/snapin_about.h"

#include <new>

namespace {

template <class T>
class SnapinClassFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& id, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is not supported: a non-null outer unknown is refused, and *out has already
        // been cleared.
        if (outer) return CLASS_E_NOAGGREGATION;
        // Creating the component data creates its model and root, which may fail.
        try {
            platform::ComPtr<T> object = platform::MakeObject<T>();
            // The local ComPtr drops its reference at the end of the scope. If QueryInterface
            // fails, the new object is released; if it succeeds, the caller's reference keeps the
            // object alive.
            return object->QueryInterface(id, out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (const ComException& error) {
            return error.GetHResult();
        } catch (const Exception&) {
            return E_FAIL;
        }
    }
    HRESULT LockServer(bool lock) override {
        LockModule(lock);
        return S_OK;
    }
};

} // namespace

HRESULT GetSnapinClassObject(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    platform::ComPtr<IClassFactory> factory;
    // An unknown CLSID returns before any factory is made, so *out stays null.
    if (clsid == CLSID_MMCStandaloneData) factory = platform::MakeObject<SnapinClassFactory<CMMCStandaloneData>>();
    else if (clsid == CLSID_MMCExtensionData) factory = platform::MakeObject<SnapinClassFactory<CMMCExtensionData>>();
    else if (clsid == CLSID_MMCExtensionAbout) factory = platform::MakeObject<SnapinClassFactory<CMMCExtensionAbout>>();
    else return CLASS_E_CLASSNOTAVAILABLE;
    // If the factory does not offer iid, the call fails and the factory is released when the local
    // ComPtr goes out of scope.
    return factory->QueryInterface(iid, out);
}
