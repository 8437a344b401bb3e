#pragma once

// Creates the objects of snap-in classes: from factories registered in this process, or from
// the module the catalog names for the class (loaded once, through its DllGetClassObject).

#include "platform/base/class_factory.h"
#include "platform/mmc/headless/snapin_catalog.h"

#include <map>
#include <memory>
#include <string>

namespace platform {

class ClassSource {
public:
    /// `catalog` (not owned, may be null) names the modules.
    explicit ClassSource(const SnapinCatalog* catalog);
    /// Lets go of the factories, then of the modules; a module whose DllCanUnloadNow does not
    /// answer S_OK stays loaded, since objects of it may still be alive.
    ~ClassSource();
    ClassSource(const ClassSource&) = delete;
    ClassSource& operator=(const ClassSource&) = delete;

    /// Serves `clsid` from `factory` (takes precedence over the catalog).
    void Register(const CLSID& clsid, ComPtr<IClassFactory> factory);

    /// Creates an object of `clsid` and stores its interface `id` in *out. On failure `error`
    /// says why (unregistered class, missing or unloadable module, refusing factory).
    HRESULT Create(const CLSID& clsid, const IID& id, void** out, std::string& error);

private:
    const SnapinCatalog* catalog_;
    std::map<CLSID, ComPtr<IClassFactory>> registered_;
    std::map<std::string, std::shared_ptr<ComModule>> modules_;
};

} // namespace platform
