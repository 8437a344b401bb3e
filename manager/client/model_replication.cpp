#include "manager/client/model.h"

#include "manager/client/remote_replication.h"

// No model event follows a change of replication settings: nothing in the tree shows them.

RemoteReplicationSettings CModel::GetReplicationSettings(const std::string& repository) {
    return ::GetReplicationSettings(GetServer(), repository);
}

void CModel::SetReplicationSettings(const std::string& repository, bool enabled,
                                    const std::vector<std::string>& windowsReplicators,
                                    const std::vector<std::string>& certificateReplicators) {
    ::SetReplicationSettings(GetServer(), repository, {enabled, windowsReplicators, certificateReplicators});
}
