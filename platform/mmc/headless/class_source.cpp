/*
 * Hands out snap-in objects by class id. A factory registered in this process wins. Otherwise the
 * catalog's module path for the class is loaded once, cached by path, and asked for its class
 * factory, whose CreateInstance makes the object. Every failure fills error with a readable reason
 * alongside the HRESULT. On destruction the factories are released first; then any module that
 * does not report it can unload is handed to a process-lifetime list.
 */
#include "platform/mmc/headless/class_source.h"

#include "platform/base/text_format.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace platform {

namespace {
// Modules that could not be unloaded safely stay referenced until the process ends.
void KeepLoaded(std::shared_ptr<ComModule> module) {
    static std::mutex mutex;
    // Allocated and never deleted, so the list survives static destruction and the modules in it
    // are never released.
    static std::vector<std::shared_ptr<ComModule>>* kept = new std::vector<std::shared_ptr<ComModule>>;
    std::lock_guard lock(mutex);
    kept->push_back(std::move(module));
}
} // namespace

ClassSource::ClassSource(const SnapinCatalog* catalog) : catalog_(catalog) {}

ClassSource::~ClassSource() {
    // Factories are released before DllCanUnloadNow is asked, so the references they hold do not
    // count against unloading.
    registered_.clear();
    for (auto& [path, module] : modules_) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(module->Symbol("DllCanUnloadNow"));
        // A module that does not export DllCanUnloadNow is treated as unable to unload.
        if (!canUnload || canUnload() != S_OK) KeepLoaded(module);
    }
}

void ClassSource::Register(const CLSID& clsid, ComPtr<IClassFactory> factory) {
    registered_[clsid] = std::move(factory);
}

HRESULT ClassSource::Create(const CLSID& clsid, const IID& id, void** out, std::string& error) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    if (auto found = registered_.find(clsid); found != registered_.end()) {
        factory = found->second;
    } else {
        const std::string path = catalog_ ? catalog_->ModulePath(clsid) : std::string();
        if (path.empty()) {
            error = Format("The class %s is not registered.", GuidToString(clsid).c_str());
            return REGDB_E_CLASSNOTREG;
        }
        // A relative path is refused outright; it is never resolved against the current folder.
        if (!std::filesystem::path(path).is_absolute()) {
            error = Format("The module \"%s\" registered for %s is not an absolute path.", path.c_str(),
                           GuidToString(clsid).c_str());
            return REGDB_E_CLASSNOTREG;
        }
        // operator[] inserts an empty entry the first time a path is seen. That entry is erased
        // again if loading fails, so a later call tries the load afresh.
        auto& module = modules_[path];
        if (!module) {
            std::string loadError;
            module = ComModule::Load(path, loadError);
            if (!module) {
                modules_.erase(path);
                error = Format("The module \"%s\" could not be loaded: %s", path.c_str(), loadError.c_str());
                return HResultFromWin32(126); // ERROR_MOD_NOT_FOUND
            }
        }
        const HRESULT hr = module->GetClassObject(clsid, IClassFactory::iid, factory.put_void());
        // A call that reports success but yields no factory is turned into E_NOINTERFACE.
        if (FAILED(hr) || !factory) {
            error = Format("The module \"%s\" does not serve the class %s (0x%08X).", path.c_str(),
                           GuidToString(clsid).c_str(), HResultBits(FAILED(hr) ? hr : E_NOINTERFACE));
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
    }
    const HRESULT hr = factory->CreateInstance(nullptr, id, out);
    if (FAILED(hr) || !*out) {
        error = Format("The object of class %s could not be created (0x%08X).", GuidToString(clsid).c_str(),
                       HResultBits(FAILED(hr) ? hr : E_NOINTERFACE));
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    return S_OK;
}

} // namespace platform
