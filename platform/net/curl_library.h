#pragma once

// libcurl, loaded when the first transfer is made rather than linked: it brings gnutls and more
// than a dozen other libraries, and every start of the provider (each remote call starts one)
// would pay for loading them. The header gives the types and constants; the functions come from
// the table, named without their "curl_" prefix (the header's type-checking macros take the
// full names).

#include <curl/curl.h>

#include <stdexcept>

namespace platform {

#define TESSARO_CURL_FUNCTIONS(X)                                                                                     \
    X(global_init)                                                                                                    \
    X(easy_init)                                                                                                      \
    X(easy_cleanup)                                                                                                   \
    X(easy_setopt)                                                                                                    \
    X(easy_getinfo)                                                                                                   \
    X(easy_perform)                                                                                                   \
    X(easy_strerror)                                                                                                  \
    X(multi_init)                                                                                                     \
    X(multi_cleanup)                                                                                                  \
    X(multi_add_handle)                                                                                               \
    X(multi_remove_handle)                                                                                            \
    X(multi_perform)                                                                                                  \
    X(multi_info_read)                                                                                                \
    X(multi_poll)

/// The library cannot be loaded, or lacks a function; what() says which and why.
class CurlLibraryMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The functions of libcurl this program calls: `easy_init` is curl_easy_init, and so on.
struct CurlLibrary {
#define TESSARO_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    TESSARO_CURL_FUNCTIONS(TESSARO_CURL_MEMBER)
#undef TESSARO_CURL_MEMBER

    /// The library, loaded and globally initialised on the first call (once per process; it
    /// stays loaded). Callable from any thread. Throws CurlLibraryMissing when it cannot be
    /// loaded; the next call tries again (the package may have been installed since).
    static const CurlLibrary& Get();
    /// Loads `fileName` afresh, without initialising it; the same error when it is missing or
    /// lacks a function.
    static CurlLibrary Load(const char* fileName);
};

} // namespace platform
