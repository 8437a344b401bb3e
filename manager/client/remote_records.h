#pragma once

// Client-side values of provider data that travel between the model, its listeners and the
// user interface. Values read from the provider are kept as they came: a kind, level or type
// outside the named ones is representable, and whoever converts it refuses it.

#include <cstdint>
#include <string>

/// Repository types as the provider reports them (`Type` of Tessaro_Repository).
inline constexpr std::uint32_t kRepositoryTypeFsfs = 0;
inline constexpr std::uint32_t kRepositoryTypeHalyxMaster = 1;
inline constexpr std::uint32_t kRepositoryTypeHalyxSlave = 2;

/// Who an access rule is for.
enum class RemoteAccountKind : std::uint32_t {
    Everyone = 0,       ///< name empty
    User = 1,           ///< a server user, by name
    Group = 2,          ///< a server group, by name
    WindowsAccount = 3, ///< a system account, by its security identifier in string form
};

/// An account reference: a kind and a name.
struct RemoteAccount {
    RemoteAccountKind kind = RemoteAccountKind::Everyone;
    std::string name;

    friend bool operator==(const RemoteAccount&, const RemoteAccount&) = default;
};

/// Access granted by a rule.
enum class RemoteAccessLevel : std::uint32_t {
    NoAccess = 0,
    ReadOnly = 1,
    ReadWrite = 2,
};

/// One access rule: an account and its level.
struct RemoteAccessRule {
    RemoteAccount account;
    RemoteAccessLevel accessLevel = RemoteAccessLevel::NoAccess;

    friend bool operator==(const RemoteAccessRule&, const RemoteAccessRule&) = default;
};

/// Where access rules live: a repository and a path inside it ("/" is the repository root,
/// paths use "/"). An empty repository name is the server-wide (global) location, whatever the
/// path.
struct RemotePermissionLocation {
    std::string repository;
    std::string path;

    bool IsGlobal() const { return repository.empty(); }

    friend bool operator==(const RemotePermissionLocation&, const RemotePermissionLocation&) = default;
};
