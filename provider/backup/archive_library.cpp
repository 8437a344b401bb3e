/*
 * Binds libarchive at run time. Load opens the shared object with dlopen and fills every pointer
 * of ArchiveLibrary with dlsym, expanding the function list once per name. Get keeps the first
 * successful load in a function-local static guarded by a mutex. RTLD_NOW resolves the library's
 * symbols at once, so a broken install fails here rather than on a later call.
 */
#include "provider/backup/archive_library.h"

#include "provider/core/provider_error.h"

#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string>

namespace provider::backup {

namespace {

[[noreturn]] void ThrowMissing(const std::string& details) {
    throw ProviderError(WBEM_E_FAILED, "Backups cannot be written or read: the archive library is not installed.",
                        details);
}

} // namespace

ArchiveLibrary ArchiveLibrary::Load(const char* fileName) {
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        ThrowMissing(reason ? reason : fileName);
    }
    ArchiveLibrary library;
// A missing function closes the handle before throwing. On success the handle stays open for the
// life of the process, since every pointer points into it.
#define TESSARO_ARCHIVE_RESOLVE(name)                                                                                 \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                                       \
    if (!library.name) {                                                                                              \
        ::dlclose(handle);                                                                                            \
        ThrowMissing(std::string(fileName) + " lacks " #name);                                                        \
    }
    TESSARO_ARCHIVE_FUNCTIONS(TESSARO_ARCHIVE_RESOLVE)
#undef TESSARO_ARCHIVE_RESOLVE
    return library;
}

const ArchiveLibrary& ArchiveLibrary::Get() {
    // A failed load is tried again on the next use: the package may have been installed since.
    static std::mutex mutex;
    static std::optional<ArchiveLibrary> loaded;
    const std::lock_guard lock(mutex);
    // loaded is set only when Load returns, so a throw leaves it empty and the next call tries
    // again.
    if (!loaded) loaded = Load("libarchive.so.13");
    return *loaded;
}

} // namespace provider::backup
