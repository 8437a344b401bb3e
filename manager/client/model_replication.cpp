/*
 * Replication and HALYX operations, forwarded together with the current server to the free
 * functions of remote_replication.h and remote_halyx_service.h. CreateHalyxSlave is the only one
 * that notifies listeners. The seed export and the consistency check run their activity on the
 * caller's monitor and return once Run does.
 */
#include "manager/client/model.h"

#include "manager/client/remote_halyx_service.h"
#include "manager/client/remote_replication.h"

// No model event follows a change of replication settings, of a slave's master or of the HALYX
// service's settings: nothing in the tree shows them.

RemoteReplicationSettings CModel::GetReplicationSettings(const std::string& repository) {
    return ::GetReplicationSettings(GetServer(), repository);
}

// The three arguments are packed into one settings value in the order enabled, Windows
// replicators, certificate replicators, so this brace list depends on the member order of the
// settings type.
void CModel::SetReplicationSettings(const std::string& repository, bool enabled,
                                    const std::vector<std::string>& windowsReplicators,
                                    const std::vector<std::string>& certificateReplicators) {
    ::SetReplicationSettings(GetServer(), repository, {enabled, windowsReplicators, certificateReplicators});
}

void CModel::CreateHalyxSlave(const std::string& name, const std::string& masterServer,
                              const std::string& masterRepository, const RemoteHalyxAuthOptions& options) {
    ::CreateHalyxSlave(GetServer(), name, masterServer, masterRepository, options);
    // Raised only when ::CreateHalyxSlave returned normally; if it throws, listeners are not told
    // and the exception reaches the caller.
    Notify([&](IcModelEvents& listener) { listener.OnRepositoryAdded(name); });
}

void CModel::ChangeMasterTo(const std::string& name, const std::string& masterServer,
                            const std::string& masterRepository, const RemoteHalyxAuthOptions& options) {
    ::ChangeMasterTo(GetServer(), name, masterServer, masterRepository, options);
}

// The numeric result is returned without interpretation, and it raises no event whatever its
// value.
std::uint32_t CModel::TestHalyxConnection(const std::string& masterServer, const std::string& repository,
                                          const RemoteHalyxAuthOptions& options) {
    return ::TestHalyxConnection(GetServer(), masterServer, repository, options);
}

void CModel::ExportReplicationSeed(const std::string& repository, const std::string& destinationPath,
                                   IcAsyncCallMonitor& monitor) {
    // The activity is held in a local so that it outlives monitor.Run, which drives it to the end.
    const auto activity = ::ExportReplicationSeed(GetServer(), repository, destinationPath);
    monitor.Run(*activity);
}

void CModel::CheckReplicationConsistency(const std::string& repository, IcAsyncCallMonitor& monitor) {
    const auto activity = ::CheckReplicationConsistency(GetServer(), repository);
    monitor.Run(*activity);
}

std::vector<std::string> CModel::GetReplicationPartners() { return ::GetReplicationPartners(GetServer()); }

RemoteHalyxServiceSettings CModel::GetHalyxServiceSettings() { return ::GetHalyxServiceSettings(GetServer()); }

void CModel::SetHalyxServiceSettings(const RemoteHalyxServiceChanges& changes) {
    ::SetHalyxServiceSettings(GetServer(), changes);
}
