#pragma once

// One-off repository backups and restores: BackupRepository, ExtractRepositoryBackup and
// RestoreRepository of Tessaro_Repository and GetBackup of Tessaro_RepositoryBackup. The long
// ones run as activities with progress (remote_activity.h). Optional passwords and credentials
// are sent only when given (NULL at the provider otherwise).
//
// Without RepositoryBackup (servers before 3.6) every call raises SimpleException with string
// 133 (backup) or 203 (restore) before anything is sent. A password given to a server without
// BackupEncryption, or a credential given to one without BackupCredentials, raises
// ComException(E_INVALIDARG) before anything is sent: that server would ignore it.

#include "manager/client/remote_server.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kRepositoryBackupClass = "Tessaro_RepositoryBackup";

/// An account for a backup folder the server reaches over the network (Tessaro_Credential).
struct RemoteCredential {
    std::string userName;
    std::string password;
};

/// What a backup file says about itself (the ReturnValue of GetBackup).
struct RemoteBackupFileInfo {
    std::string path;
    std::string repositoryName;

    friend bool operator==(const RemoteBackupFileInfo&, const RemoteBackupFileInfo&) = default;
};

/// A repository unpacked outside the repositories root: its folder and type (0 to 2, as the
/// repository types).
struct RemoteExternalRepositoryInfo {
    std::string path;
    std::uint32_t type = 0;

    friend bool operator==(const RemoteExternalRepositoryInfo&, const RemoteExternalRepositoryInfo&) = default;
};

/// Reads a Tessaro_ExternalRepository; a `Type` above 2 raises SimpleException "Unexpected value
/// of the 'Type' property (%u).".
RemoteExternalRepositoryInfo ReadExternalRepositoryInfo(const WMIObject& repository);

/// Starts the backup of `repository` into the file `backupPath`. `EncryptionMethod` goes to
/// servers with BackupEncryption (where a method other than 0 needs it and raises as above).
std::unique_ptr<CRemoteActivity<void>> BackupRepository(RemoteServer& server, const std::string& repository,
                                                        const std::string& backupPath, std::uint32_t encryptionMethod,
                                                        const std::optional<std::string>& password,
                                                        const std::optional<RemoteCredential>& credential);
RemoteBackupFileInfo GetBackup(RemoteServer& server, const std::string& backupPath,
                               const std::optional<std::string>& password,
                               const std::optional<RemoteCredential>& credential);
/// Starts unpacking the backup into the folder `destinationPath`; the result is the copy's path
/// and type.
std::unique_ptr<CRemoteActivity<RemoteExternalRepositoryInfo>> ExtractRepositoryBackup(
    RemoteServer& server, const std::string& destinationPath, const std::string& backupPath,
    const std::optional<std::string>& password, const std::optional<RemoteCredential>& credential);
/// Starts restoring the backup as the served repository `name`; the result is read by
/// ReadRepositoryInfo with this server's features.
std::unique_ptr<CRemoteActivity<RemoteRepositoryInfo>> RestoreRepository(
    RemoteServer& server, const std::string& name, const std::string& backupPath,
    const std::optional<std::string>& password, const std::optional<RemoteCredential>& credential);
