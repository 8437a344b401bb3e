#pragma once

// The files the web server reads for replication, written by the provider (see README.md):
// $ROOT/conf/replication-access (who may replicate which master) and
// $ROOT/conf/tls/replication-trust.pem (the certificates trusted for replication).

#include "provider/core/install.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <cstdint>

namespace provider {
class Database;
class ProviderContext;
}

namespace provider::replication {

std::filesystem::path AccessFile(const RootLayout& layout);
std::filesystem::path TrustBundle(const RootLayout& layout);
/// $ROOT/conf/replication-trust: the folder an administrator puts trusted PEM certificates into.
std::filesystem::path TrustFolder(const RootLayout& layout);

/// Rewrites the access file from the settings of "halyxsvc" (its partners authenticated by
/// the realm become host names, see host_identity.h), the replication settings in `db`
/// and the masters below `repositoriesFolder` (atomically; 0640, group of the web server's
/// account when the provider runs as root). Throws ProviderError(WBEM_E_FAILED) when it cannot.
void WriteAccessFile(const RootLayout& layout, Database& db, const std::filesystem::path& repositoriesFolder);

/// Rewrites the trust bundle from the trust folder and the server's own replication
/// certificates; returns false (and leaves no file) when there is no certificate to trust.
bool WriteTrustBundle(const RootLayout& layout);

/// The replication settings of "halyxsvc", kept in the registry key
/// HKLM\SOFTWARE\Tessaro\Tessaro Server\Services\halyxsvc.
struct HalyxSettings {
    bool enableSchannel = false;
    /// Empty when none is chosen.
    std::vector<std::uint8_t> certificateId;
    std::vector<std::string> schannelReplicators;
    /// The partners authenticated by the realm (`WinNTReplicators`): account identifiers.
    std::vector<std::string> winntReplicators;
    /// Registry value `Port`; kDefaultReplicationPort when absent or out of range.
    std::uint16_t replicationPort = 0;
};
inline constexpr char kHalyxServiceKey[] = "SOFTWARE\\Tessaro\\Tessaro Server\\Services\\halyxsvc";
HalyxSettings ReadHalyxSettings();

/// The replication listener's server certificate and key (PEM files of the replication
/// certificate store), when "halyxsvc" names a certificate whose key is kept.
struct ListenerCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};
std::optional<ListenerCertificate> FindListenerCertificate(const RootLayout& layout);

/// Rewrites the access file and the trust bundle (what ReplicationServingChanged does besides
/// reloading the web server); the web server's configuration calls it before it is built.
void WriteServingFiles(const RootLayout& layout, Database& db, const std::filesystem::path& repositoriesFolder);

/// The port of this server's replication listener: `ReplicationPort` of "halyxsvc" (registry
/// value `Port` of its key), default kDefaultReplicationPort.
std::uint16_t ListenerPort();

/// After anything replication serves changed (the settings of "halyxsvc", a repository's
/// replication settings, a master or slave created, imported, renamed, deleted, converted or
/// re-pointed): rewrites the access file and the trust bundle and, when the web server runs, has
/// it reload its configuration (the listener, the slaves' write-through). Never throws for a
/// stopped web server; a refused configuration throws ProviderError and leaves the running
/// server as it was.
void ReplicationServingChanged(const ProviderContext& context);

} // namespace provider::replication
