#pragma once

// One libsmbclient context and the identity it logs on with, shared by a storage object and the
// readers and writers it hands out. libsmbclient is not safe for concurrent use, not even of two
// contexts: this build exports no thread hooks (smbc_thread_posix), so its per-call scratch memory
// is process-wide. Hold Lock() for every call into it.

#include "provider/backup/backup_storage.h"

#include "provider/backup/smb_library.h"

#include <mutex>
#include <optional>

namespace provider::backup {

class SmbSession {
public:
    /// Without a credential the provider's own identity is used (its Kerberos ticket cache,
    /// else an anonymous logon); with one, exactly that user or nothing.
    explicit SmbSession(std::optional<StorageCredential> credential);
    ~SmbSession();
    SmbSession(const SmbSession&) = delete;
    SmbSession& operator=(const SmbSession&) = delete;

    /// The one lock of every libsmbclient call in the process.
    static std::unique_lock<std::mutex> Lock();
    SMBCCTX* Context() const { return context_; }
    const SmbLibrary& Library() const { return library_; }
    bool HasCredential() const { return credential_.has_value(); }

private:
    static void Authenticate(SMBCCTX* context, const char* server, const char* share, char* workgroup,
                             int workgroupSize, char* user, int userSize, char* password, int passwordSize);

    const SmbLibrary& library_;
    std::optional<StorageCredential> credential_;
    SMBCCTX* context_ = nullptr;
};

} // namespace provider::backup
