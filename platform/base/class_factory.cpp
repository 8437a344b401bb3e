/*
 * Loads a shared library and forwards class-object requests to its exported DllGetClassObject. The
 * returned shared_ptr keeps the library mapped until the last holder releases it, and the
 * destructor then calls dlclose.
 */
#include "platform/base/class_factory.h"

#include <dlfcn.h>

namespace platform {

std::shared_ptr<ComModule> ComModule::Load(const std::filesystem::path& path, std::string& error) {
    // RTLD_NOW resolves all symbols at load time, so unresolved ones fail here rather than later.
    // RTLD_LOCAL keeps the library's symbols out of global lookup.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : "cannot load module";
        return nullptr;
    }
    return std::shared_ptr<ComModule>(new ComModule(handle));
}

ComModule::~ComModule() { dlclose(handle_); }

HRESULT ComModule::GetClassObject(const CLSID& clsid, const IID& id, void** out) const {
    auto entry = reinterpret_cast<DllGetClassObjectFn>(Symbol("DllGetClassObject"));
    // A library without the export is reported as a class that is not registered.
    if (!entry) return REGDB_E_CLASSNOTREG;
    return entry(clsid, id, out);
}

void* ComModule::Symbol(const char* name) const { return dlsym(handle_, name); }

} // namespace platform
