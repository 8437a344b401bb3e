#pragma once

// Client-side values of provider data that travel between the model, its listeners and the
// user interface. Values read from the provider are kept as they came: a kind, level or type
// outside the named ones is representable, and whoever converts it refuses it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// --- Repositories, entries and hooks --------------------------------------------------------

/// How a HALYX slave authenticates to its master. Owned through unique_ptr; Clone copies.
class RemoteHalyxAuthOptions {
public:
    /// GetType values.
    static constexpr std::uint32_t kWinNT = 0;    ///< Windows authentication
    static constexpr std::uint32_t kSchannel = 1; ///< certificate authentication

    virtual ~RemoteHalyxAuthOptions() = default;
    virtual std::uint32_t GetType() const = 0;
    virtual std::unique_ptr<RemoteHalyxAuthOptions> Clone() const = 0;

protected:
    RemoteHalyxAuthOptions() = default;
    RemoteHalyxAuthOptions(const RemoteHalyxAuthOptions&) = default;
    RemoteHalyxAuthOptions& operator=(const RemoteHalyxAuthOptions&) = default;
};

/// Windows authentication; no settings of its own.
class RemoteHalyxWinNTAuthOptions final : public RemoteHalyxAuthOptions {
public:
    std::uint32_t GetType() const override { return kWinNT; }
    std::unique_ptr<RemoteHalyxAuthOptions> Clone() const override {
        return std::make_unique<RemoteHalyxWinNTAuthOptions>(*this);
    }
};

/// Certificate authentication, optionally mutual.
class RemoteHalyxSchannelAuthOptions final : public RemoteHalyxAuthOptions {
public:
    explicit RemoteHalyxSchannelAuthOptions(bool mutual = false) : mutualAuthentication(mutual) {}
    std::uint32_t GetType() const override { return kSchannel; }
    std::unique_ptr<RemoteHalyxAuthOptions> Clone() const override {
        return std::make_unique<RemoteHalyxSchannelAuthOptions>(*this);
    }

    bool mutualAuthentication = false;
};

/// One repository as the provider reports it (Tessaro_Repository). Fields that the provider
/// could not read (a folder that is not a readable repository has no type) stay absent.
struct RemoteRepositoryInfo {
    std::string name;
    /// Drive path of the repository's folder; only with a type.
    std::optional<std::string> path;
    std::string url;
    /// kRepositoryType...; absent when the folder is not a readable repository.
    std::optional<std::int32_t> type;
    std::optional<std::int32_t> totalRevisions;
    bool inheritedOnlyPermissions = false;
    /// Only for slaves.
    std::optional<std::string> masterServer;
    std::optional<std::string> masterRepository;
    /// Only with a type.
    std::optional<std::uint32_t> formatNumber;
    std::optional<std::string> uuid;
    std::optional<std::uint32_t> shardSize;
    /// Only when the shard size is above 0.
    std::optional<std::uint32_t> totalShards;
    std::optional<std::uint32_t> packedShards;
    std::optional<bool> logAddressing;
    /// Only for slaves.
    std::unique_ptr<RemoteHalyxAuthOptions> authOptions;
    /// 1 to 3 on servers with authorization profiles, else 0.
    std::uint32_t activeAuthorizationSet = 0;
    /// Only on servers with repository compression.
    std::optional<std::string> compressionType;

    RemoteRepositoryInfo() = default;
    RemoteRepositoryInfo(RemoteRepositoryInfo&&) = default;
    RemoteRepositoryInfo& operator=(RemoteRepositoryInfo&&) = default;
    RemoteRepositoryInfo(const RemoteRepositoryInfo& other) { *this = other; }
    RemoteRepositoryInfo& operator=(const RemoteRepositoryInfo& other) {
        if (this == &other) return *this;
        name = other.name;
        path = other.path;
        url = other.url;
        type = other.type;
        totalRevisions = other.totalRevisions;
        inheritedOnlyPermissions = other.inheritedOnlyPermissions;
        masterServer = other.masterServer;
        masterRepository = other.masterRepository;
        formatNumber = other.formatNumber;
        uuid = other.uuid;
        shardSize = other.shardSize;
        totalShards = other.totalShards;
        packedShards = other.packedShards;
        logAddressing = other.logAddressing;
        authOptions = other.authOptions ? other.authOptions->Clone() : nullptr;
        activeAuthorizationSet = other.activeAuthorizationSet;
        compressionType = other.compressionType;
        return *this;
    }
};

/// Kind of a repository entry as the console keeps it (the provider's `Kind` is 1 for folders).
enum class RemoteEntryKind : std::uint32_t {
    File = 1,
    Folder = 2,
};

/// One folder or file of a repository's youngest revision (Tessaro_RepositoryEntry).
struct RemoteRepositoryEntry {
    std::string repositoryName;
    /// "/"-separated path inside the repository, e.g. "/trunk/src".
    std::string path;
    std::string name;
    /// Empty for the repository's root.
    std::string parentPath;
    std::string url;
    RemoteEntryKind kind = RemoteEntryKind::File;
    bool inheritedOnlyPermissions = false;

    friend bool operator==(const RemoteRepositoryEntry&, const RemoteRepositoryEntry&) = default;
};

/// What a repository's storage holds.
struct RepositoryStorageStats {
    std::uint64_t size = 0;
    std::uint64_t sizeOnDisk = 0;
    std::uint64_t totalFiles = 0;
    std::uint64_t totalFolders = 0;

    friend bool operator==(const RepositoryStorageStats&, const RepositoryStorageStats&) = default;
};

/// A hook script of a repository as GetHook reads it.
struct RemoteHookScript {
    /// The script; empty when the provider sent none.
    std::string text;
    /// The provider's `ReturnValue`: whether the repository has this hook.
    bool exists = false;

    friend bool operator==(const RemoteHookScript&, const RemoteHookScript&) = default;
};

// --- Accounts and permissions ---------------------------------------------------------------

/// Kind of a group member.
enum class RemoteMemberKind : std::uint32_t {
    User = 0,
    Group = 1,
};

/// An account of the managed server's computer (its users and groups as its name service sees
/// them, and the well-known groups), as the account pickers list them.
struct RemoteSystemAccount {
    std::string sid;
    std::string name;
    std::string domain;  // empty for Everyone
    /// 1 user, 2 group, 4 built-in group (Administrators, Users), 5 well-known group.
    std::uint32_t kind = 0;

    friend bool operator==(const RemoteSystemAccount&, const RemoteSystemAccount&) = default;
};

/// Which accounts a search looks at (flags).
enum RemoteSystemAccountKinds : std::uint32_t {
    kSystemUsers = 1,
    kSystemGroups = 2,
    kSystemWellKnownGroups = 4,
};

/// What a search found: at most the asked count, sorted by name without regard to case.
struct RemoteSystemAccountSearch {
    std::vector<RemoteSystemAccount> accounts;
    /// Further accounts matched.
    bool more = false;
};

/// A member of a server group: a server user or another server group, by name.
struct RemoteGroupMember {
    RemoteMemberKind kind = RemoteMemberKind::User;
    std::string name;

    friend bool operator==(const RemoteGroupMember&, const RemoteGroupMember&) = default;
};

/// Delegation of a repository's administration: on or off, and the managers by security
/// identifier.
struct RemoteDelegationSettings {
    bool enabled = false;
    std::vector<std::string> managers;

    friend bool operator==(const RemoteDelegationSettings&, const RemoteDelegationSettings&) = default;
};
