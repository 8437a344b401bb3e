#pragma once

// Making a repository folder a slave, and telling the replication service about slaves.

#include "provider/replication/slave_connection.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace provider {
class ProviderContext;
}

namespace provider::replication {

/// Prepares a repository folder that is not served yet (in a work folder) as a slave of
/// `connection`: its UUID becomes connection.masterUuid; its hooks folder holds only the
/// pre-revprop-change hook that lets svnsync set revision properties; revision 0 gets svnsync's
/// properties (svn:sync-from-url = `syncUrl`, svn:sync-from-uuid, svn:sync-last-merged-rev =
/// `lastMergedRevision`, which must be the folder's youngest revision); the role file records
/// the connection. Throws ProviderError(WBEM_E_FAILED) when a step fails.
void MakeSlave(const std::filesystem::path& folder, const SlaveConnection& connection, const std::string& syncUrl,
               std::uint64_t lastMergedRevision);

/// Points the slave at `folder` (served or not) to another master with the same UUID: the role
/// file records `connection` and revision 0's svn:sync-from-url becomes `syncUrl` (set directly,
/// no hook runs). When the property cannot be set the previous connection is restored. Throws
/// ProviderError(WBEM_E_FAILED) when a step fails.
void RepointSlave(const std::filesystem::path& folder, const SlaveConnection& connection, const std::string& syncUrl);

/// Tells a running replication service to rescan the slaves now (SIGUSR1 to the pid in
/// $ROOT/run/halyxsvc.pid); does nothing when it does not run.
void WakeReplicationService(const ProviderContext& context);

} // namespace provider::replication
