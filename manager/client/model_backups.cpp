/*
 * Backup and restore operations of the model, built on the free functions of remote_backups.h
 * applied to the current session. Backup and restore hand the returned activity to the caller's
 * monitor and wait for it, while extraction returns its activity unrun. Only a restore raises an
 * event, OnRepositoryAdded.
 */
#include "manager/client/model.h"

#include "manager/client/remote_backups.h"

void CModel::BackupRepository(const std::string& name, const std::string& backupPath, std::uint32_t encryptionMethod,
                              const std::optional<std::string>& password,
                              const std::optional<RemoteCredential>& credential, IcAsyncCallMonitor& monitor) {
    // The :: prefix is needed: unqualified, the name would find this member rather than the free
    // function.
    const auto activity = ::BackupRepository(GetServer(), name, backupPath, encryptionMethod, password, credential);
    monitor.Run(*activity);
}

RemoteBackupFileInfo CModel::GetBackup(const std::string& backupPath, const std::optional<std::string>& password,
                                       const std::optional<RemoteCredential>& credential) {
    return ::GetBackup(GetServer(), backupPath, password, credential);
}

std::unique_ptr<CRemoteActivity<RemoteExternalRepositoryInfo>> CModel::ExtractRepositoryBackup(
    const std::string& destinationPath, const std::string& backupPath, const std::optional<std::string>& password,
    const std::optional<RemoteCredential>& credential) {
    return ::ExtractRepositoryBackup(GetServer(), destinationPath, backupPath, password, credential);
}

RemoteRepositoryInfo CModel::RestoreRepository(const std::string& name, const std::string& backupPath,
                                               const std::optional<std::string>& password,
                                               const std::optional<RemoteCredential>& credential,
                                               IcAsyncCallMonitor& monitor) {
    const auto activity = ::RestoreRepository(GetServer(), name, backupPath, password, credential);
    monitor.Run(*activity);
    // The repository exists once the monitor returned; the tree must show it even when its
    // record cannot be read.
    std::unique_ptr<Exception> readFailure;
    RemoteRepositoryInfo restored;
    try {
        restored = activity->GetResult();
    } catch (const Exception& failure) {
        // Cloned because the caught object ends with the catch block; the copy is rethrown after
        // the event.
        readFailure = failure.Clone();
    }
    Notify([&](IcModelEvents& listener) { listener.OnRepositoryAdded(name); });
    // If a listener failed, Notify has already raised that failure, so in that case the read
    // failure is not raised.
    if (readFailure) readFailure->Rethrow();
    return restored;
}
