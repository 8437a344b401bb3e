/*
 * Loads libcurl at run time with dlopen and fills a CurlLibrary table, one function pointer per
 * name in TESSARO_CURL_FUNCTIONS. Get keeps the first table that both loads and passes
 * curl_global_init, guarded by a mutex. Every failure becomes a CurlLibraryMissing whose message
 * gives the reason.
 */
#include "platform/net/curl_library.h"

#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

namespace {

constexpr const char* kLibraryFile = "libcurl.so.4";

[[noreturn]] void ThrowMissing(const std::string& details) {
    throw CurlLibraryMissing("The network transfer library (libcurl) is not installed or cannot be loaded: " +
                             details);
}

} // namespace

CurlLibrary CurlLibrary::Load(const char* fileName) {
    // RTLD_NOW resolves all of the library's symbols at load time, so a broken dependency fails
    // here rather than at the first call.
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        // dlerror's text is preferred; the file name is the fallback when it gives none.
        ThrowMissing(reason ? reason : fileName);
    }
    CurlLibrary library;
// For each table entry, looks up "curl_" followed by the name and casts it to the type the curl
// header declares. A missing symbol closes the handle before throwing. On success the handle is
// kept open, so the library stays loaded.
#define TESSARO_CURL_RESOLVE(name)                                                                                    \
    library.name = reinterpret_cast<decltype(&::curl_##name)>(::dlsym(handle, "curl_" #name));                        \
    if (!library.name) {                                                                                              \
        ::dlclose(handle);                                                                                            \
        ThrowMissing(std::string(fileName) + " lacks curl_" #name);                                                   \
    }
    TESSARO_CURL_FUNCTIONS(TESSARO_CURL_RESOLVE)
#undef TESSARO_CURL_RESOLVE
    return library;
}

const CurlLibrary& CurlLibrary::Get() {
    static std::mutex mutex;
    static std::optional<CurlLibrary> loaded;
    const std::lock_guard lock(mutex);
    // loaded is assigned only after load and initialisation both succeed, so a throw leaves it
    // empty and the next call tries again.
    if (!loaded) {
        CurlLibrary library = Load(kLibraryFile);
        if (const CURLcode code = library.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            ThrowMissing(std::string(kLibraryFile) + " failed to initialise: " + library.easy_strerror(code));
        }
        loaded = library;
    }
    return *loaded;
}

} // namespace platform
