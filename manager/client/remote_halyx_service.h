#pragma once

// The replication settings of the server as a whole, kept by the HALYX service ("halyxsvc",
// Tessaro_HalyxService): which slave servers may replicate from this one, as system accounts
// (replication partners) or by the common name of their replication certificate, whether
// certificate-based replication is on, and which replication certificate this server presents.
//
// Servers without CertificateReplication know only the replication partners (GetReplicationPartners
// and SetReplicationPartners); the other settings read as off and empty there.

#include "manager/client/remote_server.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RemoteHalyxServiceSettings {
    /// `EnableSchannel`.
    bool certificateAuthentication = false;
    /// `CertificateId` of the replication certificate; absent when NULL.
    std::optional<std::vector<std::uint8_t>> certificateId;
    /// `SchannelReplicators`: the common names of slave servers' replication certificates.
    std::vector<std::string> certificateReplicators;

    friend bool operator==(const RemoteHalyxServiceSettings&, const RemoteHalyxServiceSettings&) = default;
};

/// A change of the service's settings: only the fields that are present are sent; the server
/// keeps the others.
struct RemoteHalyxServiceChanges {
    std::optional<bool> certificateAuthentication{};
    std::optional<std::vector<std::uint8_t>> certificateId{};
    /// The replication partners, as security identifiers.
    std::optional<std::vector<std::string>> windowsReplicators{};
    std::optional<std::vector<std::string>> certificateReplicators{};
};

/// The replication partners by security identifier: `GetWinNTReplicators` on servers with
/// CertificateReplication, else `GetReplicationPartners`. An account object of another class than
/// Tessaro_WindowsAccount raises ComException(E_INVALIDARG).
std::vector<std::string> GetReplicationPartners(RemoteServer& server);

/// The "halyxsvc" instance read as settings (a NULL switch reads as off, NULL lists as empty);
/// on servers without CertificateReplication nothing is read and the defaults are returned.
RemoteHalyxServiceSettings GetHalyxServiceSettings(RemoteServer& server);

/// With CertificateReplication: `Set` on "halyxsvc" with the present fields (`EnableSchannel`,
/// `CertificateId`, `WinNTReplicators`, `SchannelReplicators`). Without it: `SetReplicationPartners`
/// with `Partners` when the account list is present, else no call; a change such a server cannot
/// keep (certificate authentication on, a certificate, certificate names) raises
/// ComException(E_INVALIDARG) before anything is sent, since that server would silently drop it.
void SetHalyxServiceSettings(RemoteServer& server, const RemoteHalyxServiceChanges& changes);
