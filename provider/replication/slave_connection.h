#pragma once

// The master a slave repository follows. It is kept in the slave's role file (svn::RoleFile,
// in the repository's conf folder): the line "slave" followed by key=value lines, so that it
// travels with the folder (rename, seed, backup).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace provider::replication {

enum class AuthKind { Certificate, Windows };

struct SlaveConnection {
    /// As the administrator gave it: "host" or "host:port" (see master_address.h).
    std::string masterServer;
    std::string masterRepository;
    std::string masterUuid;
    /// Where the slave's web server passes clients' writes (SVNMasterURI): the master's URL of
    /// the repository from /.halyx/info with the host part replaced by the host of masterServer.
    std::string masterWriteUrl;
    AuthKind auth = AuthKind::Certificate;
    bool mutual = false;
    bool operator==(const SlaveConnection&) const = default;
};

/// The connection of the slave at `repositoryFolder`, or nothing when the folder is not a slave
/// or its role file is malformed (unknown keys are ignored; missing master-server,
/// master-repository or master-uuid make it malformed).
std::optional<SlaveConnection> ReadSlaveConnection(const std::filesystem::path& repositoryFolder);

/// Makes the folder a slave of `connection` (the role file is replaced atomically). Throws
/// ProviderError(WBEM_E_FAILED) when it cannot be written, WBEM_E_INVALID_PARAMETER when a value
/// holds a line end or '='-less garbage that could not be read back.
void WriteSlaveConnection(const std::filesystem::path& repositoryFolder, const SlaveConnection& connection);

struct SlaveRepository {
    std::string name;
    std::filesystem::path folder;
    SlaveConnection connection;
};

/// Every slave directly below `repositoriesFolder`, ordered by name.
std::vector<SlaveRepository> ListSlaves(const std::filesystem::path& repositoriesFolder);

} // namespace provider::replication
