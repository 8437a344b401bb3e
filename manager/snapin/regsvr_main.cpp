// Registers or unregisters a snap-in module in the registry of the system root:
//   tessaro-regsvr [/u] MODULE
// Loads the module and runs its DllRegisterServer (or DllUnregisterServer with /u).

#include "platform/base/hresult.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Both "/u" and "-u" select unregistering, and a flag may appear before or after the
        // module.
        if (std::strcmp(argv[i], "/u") == 0 || std::strcmp(argv[i], "-u") == 0) unregister = true;
        else if (!module) module = argv[i];
        else module = nullptr, i = argc;
    }
    // The argc check also rejects a repeated flag, for example "/u /u x". Exit code 2 is used only
    // for usage errors; 1 is used for every other failure.
    if (!module || argc > 3) {
        std::fprintf(stderr, "Usage: tessaro-regsvr [/u] MODULE\n");
        return 2;
    }
    char path[PATH_MAX];
    // realpath makes the path absolute and fails on a file that does not exist, reporting errno.
    if (!realpath(module, path)) {
        std::fprintf(stderr, "tessaro-regsvr: %s: %s\n", module, std::strerror(errno));
        return 1;
    }
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here instead
    // of inside the entry point.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "tessaro-regsvr: %s\n", dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry));
    if (!function) {
        std::fprintf(stderr, "tessaro-regsvr: %s does not export %s\n", path, entry);
        dlclose(handle);
        return 1;
    }
    const HRESULT hr = function();
    // The module is closed before the result is reported, whatever the HRESULT was.
    dlclose(handle);
    if (FAILED(hr)) {
        std::fprintf(stderr, "tessaro-regsvr: %s failed: 0x%08X\n", entry, static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
