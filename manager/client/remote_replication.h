#pragma once

// The replication settings of a repository (GetReplicationSettings and SetReplicationSettings of
// Tessaro_Repository): whether slaves may replicate it, and which slave servers may, either as
// system accounts or by the common name of their replication certificate.
//
// Servers with CertificateReplication keep the two lists apart (`WinNTReplicators`,
// `SchannelReplicators`); older servers know one list of accounts (`Replicators`) and no
// certificate-based replicators.

#include "manager/client/remote_server.h"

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
