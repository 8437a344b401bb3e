/*
 * Owns one libsmbclient context for a storage object and supplies its credential to the library
 * when asked. The constructor creates and configures the context under the process-wide lock and
 * registers itself as the context's user data. During later calls the library calls Authenticate,
 * which finds the session through that user data and copies the domain, user name and password
 * into the library's buffers. The destructor frees the context under the lock and then clears the
 * credential's bytes.
 */
#include "provider/backup/smb_session.h"

#include "provider/core/provider_error.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace provider::backup {

namespace {

// A dead or silent server must not hold a backup run for minutes.
constexpr int kTimeoutMilliseconds = 20000;

std::mutex& LibraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Truncates to size - 1 bytes and always ends with '\0': "admin" into a 4-byte buffer gives "adm".
void CopyField(const std::string& value, char* buffer, int size) {
    if (size <= 0) return;
    const std::size_t length = std::min(value.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
}

void Wipe(std::string& secret) {
    // explicit_bzero, unlike a plain memset, is not removed by the compiler as a dead store before
    // the string is freed.
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
}

} // namespace

SmbSession::SmbSession(std::optional<StorageCredential> credential)
    : library_(SmbLibrary::Get()), credential_(std::move(credential)) {
    const auto lock = Lock();
    context_ = library_.smbc_new_context();
    if (!context_) {
        throw ProviderError(WBEM_E_FAILED, "Cannot prepare the connection to network folders.",
                            std::string("smbc_new_context: ") + std::strerror(errno));
    }
    // Authenticate finds the session through this pointer, so the session must not move. Copying
    // is deleted, which also leaves it without an implicit move.
    library_.smbc_setOptionUserData(context_, this);
    library_.smbc_setFunctionAuthDataWithContext(context_, &SmbSession::Authenticate);
    library_.smbc_setTimeout(context_, kTimeoutMilliseconds);
    if (credential_) {
        // A wrong password must fail, not fall back to a guest logon that may write elsewhere.
        library_.smbc_setOptionNoAutoAnonymousLogin(context_, true);
    } else {
        library_.smbc_setOptionUseKerberos(context_, true);
        library_.smbc_setOptionFallbackAfterKerberos(context_, true);
        library_.smbc_setOptionUseCCache(context_, true);
    }
    if (!library_.smbc_init_context(context_)) {
        const int error = errno;
        library_.smbc_free_context(context_, 1);
        throw ProviderError(WBEM_E_FAILED, "Cannot prepare the connection to network folders.",
                            std::string("smbc_init_context: ") + std::strerror(error));
    }
}

SmbSession::~SmbSession() {
    {
        const auto lock = Lock();
        library_.smbc_free_context(context_, 1);
    }
    if (credential_) {
        Wipe(credential_->password);
        Wipe(credential_->userName);
    }
}

std::unique_lock<std::mutex> SmbSession::Lock() { return std::unique_lock(LibraryMutex()); }

void SmbSession::Authenticate(SMBCCTX* context, const char* /*server*/, const char* /*share*/, char* workgroup,
                              int workgroupSize, char* user, int userSize, char* password, int passwordSize) {
    // This runs inside library calls that already hold Lock(), so it must not take that lock
    // again: the mutex is not recursive.
    const auto* session = static_cast<const SmbSession*>(SmbLibrary::Get().smbc_getOptionUserData(context));
    if (!session || !session->credential_) return;
    const std::string& name = session->credential_->userName;
    // "DOMAIN\user" names the domain separately; "user@realm" goes as it stands.
    if (const std::size_t slash = name.find('\\'); slash != std::string::npos) {
        // "CORP\backup" sends workgroup "CORP" and user "backup".
        CopyField(name.substr(0, slash), workgroup, workgroupSize);
        CopyField(name.substr(slash + 1), user, userSize);
    } else {
        CopyField(name, user, userSize);
    }
    CopyField(session->credential_->password, password, passwordSize);
}

} // namespace provider::backup
