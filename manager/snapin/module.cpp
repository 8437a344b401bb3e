// The exported entry points of libmanager.so.

#include "manager/snapin/class_factories.h"
#include "manager/snapin/module_state.h"
#include "manager/snapin/registration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

// C linkage and default visibility export the entry points under their plain names.
#define SNAPIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

/// The full path of this module file; empty when it cannot be found.
std::string ModulePath() {
    // dladdr on this function's own address finds the shared object that contains it. realpath
    // then makes that path absolute.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return {};
    return resolved;
}

} // namespace

SNAPIN_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
    return GetSnapinClassObject(clsid, iid, out);
}

// S_FALSE while the module state still forbids unloading.
SNAPIN_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnload() ? S_OK : S_FALSE; }

SNAPIN_EXPORT HRESULT DllRegisterServer() {
    const std::string path = ModulePath();
    // Registration records this file's full path, so it fails with E_UNEXPECTED when that path
    // cannot be found.
    if (path.empty()) return E_UNEXPECTED;
    return RegisterSnapin(path);
}

SNAPIN_EXPORT HRESULT DllUnregisterServer() { return UnregisterSnapin(); }
