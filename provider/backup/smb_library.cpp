/*
 * Loads libsmbclient at run time and fills a table of pointers to its functions. Get keeps one
 * table for the process behind a mutex and calls Load until a load succeeds. Load opens the file
 * and resolves each function the table lists. Any failure becomes the same "not installed" error,
 * with dlerror's text or the missing name in its details.
 */
#include "provider/backup/smb_library.h"

#include "provider/core/provider_error.h"

#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string>

namespace provider::backup {

namespace {

[[noreturn]] void ThrowMissing(const std::string& details) {
    throw ProviderError(WBEM_E_FAILED, "Network folders cannot be used: the SMB client library is not installed.",
                        details);
}

} // namespace

SmbLibrary SmbLibrary::Load(const char* fileName) {
    // RTLD_NOW resolves the library's own symbols at once, so an incomplete install fails here
    // rather than inside a later call. RTLD_LOCAL keeps its symbols out of the lookup of libraries
    // loaded afterwards.
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        ThrowMissing(reason ? reason : fileName);
    }
    SmbLibrary library;
#define TESSARO_SMB_RESOLVE(name)                                                                                     \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                                       \
    if (!library.name) {                                                                                              \
        ::dlclose(handle);                                                                                            \
        ThrowMissing(std::string(fileName) + " lacks " #name);                                                        \
    }
    // On success the handle is kept open and never closed, because the resolved pointers stay
    // valid only while the library is loaded.
    TESSARO_SMB_FUNCTIONS(TESSARO_SMB_RESOLVE)
#undef TESSARO_SMB_RESOLVE
    return library;
}

const SmbLibrary& SmbLibrary::Get() {
    // A failed load is tried again on the next use: the package may have been installed since.
    static std::mutex mutex;
    static std::optional<SmbLibrary> loaded;
    const std::lock_guard lock(mutex);
    if (!loaded) loaded = Load("libsmbclient.so.0");
    return *loaded;
}

} // namespace provider::backup
