#pragma once

// Replication of repositories through Tessaro_Repository: the replication settings of a master
// (whether slaves may replicate it, and which slave servers may, either as system accounts or by
// the common name of their replication certificate), and the slaves themselves (creating one,
// pointing it at another master, testing a master before that, exporting a seed, checking a
// slave against its master).
//
// Servers with CertificateReplication keep the two replicator lists apart (`WinNTReplicators`,
// `SchannelReplicators`) and take how a slave authenticates to its master (`AuthOptions`); older
// servers know one list of accounts (`Replicators`), no certificate-based replicators and only
// authentication by the server's system account.

#include "manager/client/remote_activity.h"
#include "manager/client/remote_records.h"
#include "manager/client/remote_server.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RemoteReplicationSettings {
    bool enabled = false;
    /// System accounts by their security identifiers, as strings.
    std::vector<std::string> windowsReplicators;
    /// Certificate-based replicators by common name; always empty from servers before 3.7.
    std::vector<std::string> certificateReplicators;

    friend bool operator==(const RemoteReplicationSettings&, const RemoteReplicationSettings&) = default;
};

/// Reads the settings of the repository. NULL lists read as empty. An account object of another
/// class than Tessaro_WindowsAccount raises ComException(E_INVALIDARG).
RemoteReplicationSettings GetReplicationSettings(RemoteServer& server, const std::string& repository);

/// Replaces the settings of the repository. On servers without CertificateReplication the
/// accounts go as `Replicators` and the certificate names are not sent; a non-empty certificate
/// list then raises ComException(E_INVALIDARG) before anything is sent, since that server would
/// silently drop it.
void SetReplicationSettings(RemoteServer& server, const std::string& repository,
                            const RemoteReplicationSettings& settings);

/// The security identifiers of the Windows account list `name` of an object: NULL reads as
/// empty; an account object of another class than Tessaro_WindowsAccount raises
/// ComException(E_INVALIDARG).
std::vector<std::string> ReadWindowsAccountList(const WMIObject& object, const char* name);

/// Makes a new repository `name` a slave of `masterRepository` on `masterServer` (a host name,
/// `host:port` or `[v6]:port`; static CreateHalyxSlave). `options` travel as `AuthOptions` only to
/// servers with CertificateReplication; older servers ignore how a slave authenticates.
void CreateHalyxSlave(RemoteServer& server, const std::string& name, const std::string& masterServer,
                      const std::string& masterRepository, const RemoteHalyxAuthOptions& options);

/// Points the slave `name` at another master (ChangeMasterTo on the repository); `options` as
/// for CreateHalyxSlave.
void ChangeMasterTo(RemoteServer& server, const std::string& name, const std::string& masterServer,
                    const std::string& masterRepository, const RemoteHalyxAuthOptions& options);

/// Asks the server to reach `repository` on the master `masterServer` as a slave would (static
/// TestHalyxConnection); returns the master repository's `TotalRevisions`. `options` as for
/// CreateHalyxSlave. A master that cannot be reached fails with the provider's ProbableReason.
std::uint32_t TestHalyxConnection(RemoteServer& server, const std::string& masterServer,
                                  const std::string& repository, const RemoteHalyxAuthOptions& options);

/// Starts writing a seed of the repository (a copy a new slave can start from) into the folder
/// `destinationPath`; with progress on servers with SeedExportProgress.
std::unique_ptr<CRemoteActivity<void>> ExportReplicationSeed(RemoteServer& server, const std::string& repository,
                                                             const std::string& destinationPath);

/// Starts comparing the slave `repository` with its master; its success means they agree. With
/// progress on servers with ConsistencyCheckProgress.
std::unique_ptr<CRemoteActivity<void>> CheckReplicationConsistency(RemoteServer& server,
                                                                   const std::string& repository);
