/*
 * Manages backup and verify jobs for the model by handing each call, together with the current
 * server, to the free functions of remote_jobs.h. The global qualifier is needed because, inside a
 * member, an unqualified name would find the CModel member of the same name and call itself. No
 * job operation notifies listeners.
 */
#include "manager/client/model.h"

#include "manager/client/remote_jobs.h"

std::vector<std::unique_ptr<RemoteJobInfo>> CModel::ListJobs() { return ::ListJobs(GetServer()); }

std::unique_ptr<RemoteJobInfo> CModel::GetJob(const std::string& name) { return ::GetJob(GetServer(), name); }

bool CModel::JobExists(const std::string& name) { return ::JobExists(GetServer(), name); }

RemoteBackupJobInfo CModel::GetBackupJob(const std::string& name) { return ::GetBackupJob(GetServer(), name); }

RemoteVerifyJobInfo CModel::GetVerifyJob(const std::string& name) { return ::GetVerifyJob(GetServer(), name); }

void CModel::CreateBackupJob(const RemoteNewBackupJob& job) { ::CreateBackupJob(GetServer(), job); }

void CModel::CreateVerifyJob(const std::string& name, const std::string& description, bool verifyAllRepositories,
                             const std::vector<std::string>& repositoryNames, const RemoteJobSchedule& schedule) {
    ::CreateVerifyJob(GetServer(), name, description, verifyAllRepositories, repositoryNames, schedule);
}

// The returned job comes from ::UpdateBackupJob itself, so no separate GetBackupJob call is needed
// to see the result.
RemoteBackupJobInfo CModel::UpdateBackupJob(const std::string& name, const RemoteJobChanges& changes) {
    return ::UpdateBackupJob(GetServer(), name, changes);
}

RemoteVerifyJobInfo CModel::UpdateVerifyJob(const std::string& name, const RemoteJobChanges& changes) {
    return ::UpdateVerifyJob(GetServer(), name, changes);
}

void CModel::RenameJob(const std::string& oldName, const std::string& newName) {
    ::RenameJob(GetServer(), oldName, newName);
}

void CModel::EnableJob(const std::string& name, bool enable) { ::EnableJob(GetServer(), name, enable); }

void CModel::StartJob(const std::string& name) { ::StartJob(GetServer(), name); }

// StopJob is the only asynchronous job call here. The activity returned for the stop is driven by
// the caller's monitor, and the local keeps it alive until Run has returned.
void CModel::StopJob(const std::string& name, IcAsyncCallMonitor& monitor) {
    const auto activity = ::StopJob(GetServer(), name);
    monitor.Run(*activity);
}

void CModel::DeleteJob(const std::string& name) { ::DeleteJob(GetServer(), name); }
