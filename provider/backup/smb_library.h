#pragma once

// libsmbclient, loaded when a network folder is first used rather than linked: it brings dozens
// of libraries of its own, and every start of the provider (each remote call starts one) would
// pay for loading them. The header gives the types; the functions come from the table.

#include <libsmbclient.h>

namespace provider::backup {

#define TESSARO_SMB_FUNCTIONS(X)                                                                                      \
    X(smbc_new_context)                                                                                               \
    X(smbc_init_context)                                                                                              \
    X(smbc_free_context)                                                                                              \
    X(smbc_setOptionUserData)                                                                                         \
    X(smbc_getOptionUserData)                                                                                         \
    X(smbc_setFunctionAuthDataWithContext)                                                                            \
    X(smbc_setTimeout)                                                                                                \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                                             \
    X(smbc_setOptionUseKerberos)                                                                                      \
    X(smbc_setOptionFallbackAfterKerberos)                                                                            \
    X(smbc_setOptionUseCCache)                                                                                        \
    X(smbc_getFunctionOpen)                                                                                           \
    X(smbc_getFunctionRead)                                                                                           \
    X(smbc_getFunctionWrite)                                                                                          \
    X(smbc_getFunctionClose)                                                                                          \
    X(smbc_getFunctionFstat)                                                                                          \
    X(smbc_getFunctionUnlink)                                                                                         \
    X(smbc_getFunctionRename)                                                                                         \
    X(smbc_getFunctionMkdir)                                                                                          \
    X(smbc_getFunctionOpendir)                                                                                        \
    X(smbc_getFunctionClosedir)                                                                                       \
    X(smbc_getFunctionReaddirPlus2)

/// The functions of libsmbclient this program calls, named as the library names them.
struct SmbLibrary {
#define TESSARO_SMB_MEMBER(name) decltype(&::name) name = nullptr;
    TESSARO_SMB_FUNCTIONS(TESSARO_SMB_MEMBER)
#undef TESSARO_SMB_MEMBER

    /// The library, loaded on the first call (once per process; it stays loaded). Throws a
    /// ProviderError "... the SMB client library is not installed" when it cannot be loaded.
    static const SmbLibrary& Get();
    /// Loads `fileName` afresh; the same error when it is missing or lacks a function.
    static SmbLibrary Load(const char* fileName);
};

} // namespace provider::backup
