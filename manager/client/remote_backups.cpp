/*
 * Wraps a RemoteServer's repository backup, inspection, extraction and restore methods. Each entry
 * point first refuses servers without the RepositoryBackup feature with a loaded message. It then
 * fills the method's in-parameters and adds the optional password and credential through
 * PutSecrets. Finally it either starts a progress-reporting activity or, for GetBackup, calls
 * synchronously. Extraction and restore results are read from the `ReturnValue` object by a reader
 * that runs only when the activity's result is fetched.
 */
#include "manager/client/remote_backups.h"

#include "manager/client/display_format.h"
#include "manager/client/exception.h"
#include "manager/client/remote_repositories.h"

namespace {

// String-table ids of the messages RequireBackups shows for a backup and for any of the
// restore-side calls.
constexpr std::uint32_t IDS_BACKUP_NOT_SUPPORTED = 133;
constexpr std::uint32_t IDS_RESTORE_NOT_SUPPORTED = 203;
// ReadExternalRepositoryInfo accepts types 0 through 2.
constexpr std::uint32_t kHighestRepositoryType = 2;

void RequireBackups(const RemoteServer& server, std::uint32_t messageId) {
    if (!server.HasFeature(ServerFeature::RepositoryBackup)) {
        throw SimpleException::FromText(LoadText(messageId));
    }
}

// The optional password and credential of every backup call.
void PutSecrets(RemoteServer& server, WMIObject& in, const std::optional<std::string>& password, const std::optional<RemoteCredential>& credential) {
    // Both feature checks run before anything is written, so a rejected argument leaves `in`
    // unchanged.
    if (password && !server.HasFeature(ServerFeature::BackupEncryption)) throw ComException(E_INVALIDARG);
    if (credential && !server.HasFeature(ServerFeature::BackupCredentials)) throw ComException(E_INVALIDARG);
    if (password) in.SetString("EncryptionPassword", *password);
    if (credential) {
        // The credential is sent as an embedded instance of the server's credential class holding
        // the user name and password.
        WMIObject object = server.GetCredentialClass().GetClass().SpawnInstance();
        object.SetString("UserName", credential->userName);
        object.SetString("Password", credential->password);
        in.SetObject("Credential", object);
    }
}

} // namespace

RemoteExternalRepositoryInfo ReadExternalRepositoryInfo(const WMIObject& repository) {
    RemoteExternalRepositoryInfo info;
    info.path = repository.GetString("Path");
    info.type = repository.GetUInt32("Type");
    // For example, a `Type` of 3 raises "Unexpected value of the 'Type' property (3)."; 0, 1 and 2
    // pass.
    if (info.type > kHighestRepositoryType) throw SimpleException("Unexpected value of the 'Type' property (%u).", info.type);
    return info;
}

std::unique_ptr<CRemoteActivity<void>> BackupRepository(RemoteServer& server, const std::string& repository,
                                                        const std::string& backupPath, std::uint32_t encryptionMethod,
                                                        const std::optional<std::string>& password,
                                                        const std::optional<RemoteCredential>& credential) {
    RequireBackups(server, IDS_BACKUP_NOT_SUPPORTED);
    const bool encryption = server.HasFeature(ServerFeature::BackupEncryption);
    // An encryption method of 0 is always allowed; a nonzero one needs BackupEncryption, and
    // `EncryptionMethod` is written only when the server has that feature.
    if (encryptionMethod != 0 && !encryption) throw ComException(E_INVALIDARG);
    const std::string path = RepositoryInstancePath(repository);
    WMIObject in = server.GetRepositoryClass().GetClass().GetMethodParameters("BackupRepository");
    in.SetString("BackupPath", backupPath);
    if (encryption) in.SetUInt32("EncryptionMethod", encryptionMethod);
    PutSecrets(server, in, password, credential);
    // BackupRepository is an instance call on the repository path, and the activity has no result
    // to read.
    return StartRemoteActivity<void>(server.GetConnection(), server.GetActivityClass(), path, "BackupRepository", in,
                                     /*hasProgress=*/true);
}

RemoteBackupFileInfo GetBackup(RemoteServer& server, const std::string& backupPath,
                               const std::optional<std::string>& password,
                               const std::optional<RemoteCredential>& credential) {
    RequireBackups(server, IDS_RESTORE_NOT_SUPPORTED);
    WMIObject in = server.GetRepositoryBackupClass().GetClass().GetMethodParameters("GetBackup");
    in.SetString("Path", backupPath);
    PutSecrets(server, in, password, credential);
    const WMIObject backup =
        server.GetConnection().ExecMethod(kRepositoryBackupClass, "GetBackup", in).GetObject("ReturnValue");
    return {backup.GetString("Path"), backup.GetString("RepositoryName")};
}

std::unique_ptr<CRemoteActivity<RemoteExternalRepositoryInfo>> ExtractRepositoryBackup(
    RemoteServer& server, const std::string& destinationPath, const std::string& backupPath,
    const std::optional<std::string>& password, const std::optional<RemoteCredential>& credential) {
    RequireBackups(server, IDS_RESTORE_NOT_SUPPORTED);
    WMIObject in = server.GetRepositoryClass().GetClass().GetMethodParameters("ExtractRepositoryBackup");
    in.SetString("DestinationPath", destinationPath);
    in.SetString("BackupPath", backupPath);
    PutSecrets(server, in, password, credential);
    // Extraction runs statically on the repository class name; the lambda reads `ReturnValue` only
    // when GetResult is called.
    return StartRemoteActivity<RemoteExternalRepositoryInfo>(
        server.GetConnection(), server.GetActivityClass(), kRepositoryClass, "ExtractRepositoryBackup", in,
        /*hasProgress=*/true, [](const WMIObject& out) { return ReadExternalRepositoryInfo(out.GetObject("ReturnValue")); });
}

std::unique_ptr<CRemoteActivity<RemoteRepositoryInfo>> RestoreRepository(
    RemoteServer& server, const std::string& name, const std::string& backupPath,
    const std::optional<std::string>& password, const std::optional<RemoteCredential>& credential) {
    RequireBackups(server, IDS_RESTORE_NOT_SUPPORTED);
    WMIObject in = server.GetRepositoryClass().GetClass().GetMethodParameters("RestoreRepository");
    in.SetString("Name", name);
    in.SetString("BackupPath", backupPath);
    PutSecrets(server, in, password, credential);
    // The features are captured now, by value, so the reader decodes the restored repository with
    // the features seen when the restore started.
    const ServerFeatures features = server.GetFeatures();
    return StartRemoteActivity<RemoteRepositoryInfo>(
        server.GetConnection(), server.GetActivityClass(), kRepositoryClass, "RestoreRepository", in,
        /*hasProgress=*/true,
        [features](const WMIObject& out) { return ReadRepositoryInfo(out.GetObject("ReturnValue"), features); });
}
