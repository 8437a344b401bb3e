#pragma once

// A small wrapper over libsvn_repos for the provider: creating FSFS repositories, committing
// folder changes, reading the youngest tree, and the FSFS facts of a repository read straight
// from its files. libsvn's pools and error chains stay inside the .cpp; failures surface as
// svn::Failure carrying libsvn's message chain.
//
// Paths inside a repository are absolute ("/", "/trunk/a") and must have been checked by the
// caller (names.h). Every function is safe to call from several threads at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace provider::svn {

/// A libsvn failure: what() is the first message of the chain, Details() the whole chain.
class Failure : public std::runtime_error {
public:
    Failure(int code, const std::string& message, std::string details)
        : std::runtime_error(message), code_(code), details_(std::move(details)) {}
    /// The apr_status_t / svn_errno_t of the outermost error.
    int Code() const noexcept { return code_; }
    const std::string& Details() const noexcept { return details_; }
    /// True when a hook script refused the operation.
    bool HookFailed() const noexcept;

private:
    int code_;
    std::string details_;
};

/// How a repository takes part in replication; the numbers are the repository type numbers.
enum class Role : std::uint32_t { Standalone = 0, Master = 1, Slave = 2 };

/// What the files of an FSFS repository say about it. Reading takes a few small file reads.
struct FsfsFacts {
    std::uint32_t formatNumber = 0;          // db/format
    std::uint32_t shardSize = 0;             // 0 for a linear layout
    bool logAddressing = false;              // "addressing logical" (format 7 and later)
    std::string uuid;                        // db/uuid
    std::uint64_t youngest = 0;              // db/current
    std::uint64_t minUnpackedRevision = 0;   // db/min-unpacked-rev
    std::string compression;                 // "none", "lz4", "zlib" or "zlib-<level>"
    Role role = Role::Standalone;            // conf/replication-role

    std::uint32_t TotalShards() const;
    std::uint32_t PackedShards() const;
};

/// The facts of the FSFS repository at `folder`, or nothing when the folder is not a readable
/// FSFS repository (no repository format file, another back end, unreadable or malformed files).
std::optional<FsfsFacts> ReadFsfsFacts(const std::filesystem::path& folder);

/// The file that records a repository's replication role: absent for a standalone repository,
/// else its first line is "master" or "slave" (further lines are left to the replication
/// service); any other first line makes the folder no repository ReadFsfsFacts accepts. It lives
/// in the repository's conf folder, so a hot copy carries it along; whoever copies a repository
/// decides whether the copy keeps the role.
std::filesystem::path RoleFile(const std::filesystem::path& folder);

/// Records the role (Standalone removes the file). The file is replaced atomically; throws
/// Failure when it cannot be written or removed.
void WriteRole(const std::filesystem::path& folder, Role role);

/// Creates an FSFS repository at `folder` (which must not exist; its parent must).
void CreateRepository(const std::filesystem::path& folder);

enum class NodeKind { None, File, Folder };

struct Entry {
    std::string name;
    NodeKind kind = NodeKind::None;
};

/// The kind of `path` in the youngest revision.
NodeKind KindOf(const std::filesystem::path& repository, const std::string& path);

/// The entries of the folder `path` in the youngest revision, sorted by name (bytewise).
/// Throws Failure when `path` is missing or not a folder.
std::vector<Entry> ListFolder(const std::filesystem::path& repository, const std::string& path);

struct Listing {
    NodeKind kind = NodeKind::None;
    std::vector<Entry> entries;  // only for a folder, sorted by name (bytewise)
};

/// The kind of `path` in the youngest revision and, when it is a folder, its entries: one
/// opening of the repository for both.
Listing List(const std::filesystem::path& repository, const std::string& path);

/// What one commit changes: folders to add (missing parents are added too) and nodes to delete.
struct FolderChanges {
    std::vector<std::string> add;
    std::vector<std::string> remove;
};

/// Commits `changes` as one revision with `author` and `message`, running the repository's
/// start-commit, pre-commit and post-commit hooks as any commit would. Adding a folder that
/// exists, deleting one that does not or the root fails without a commit (AlreadyExists /
/// NotFound as the Failure's code: SVN_ERR_FS_ALREADY_EXISTS, SVN_ERR_FS_NOT_FOUND). Returns
/// the new revision.
std::uint64_t CommitFolderChanges(const std::filesystem::path& repository, const FolderChanges& changes,
                                  const std::string& author, const std::string& message);

/// Watches a long operation: called with the revision just copied or loaded (or -1 when the step
/// has no revision); returning false cancels the operation, which then fails with CancelledCode().
using Progress = std::function<bool(std::int64_t revision)>;

/// Copies the repository at `source` to the new folder `target` (which must not exist) while the
/// source stays in use. A failure may leave part of `target` behind.
void HotCopy(const std::filesystem::path& source, const std::filesystem::path& target, const Progress& progress);

/// Creates an FSFS repository at `target` and loads the dump file `dump` into it, keeping the
/// dump's UUID and revision dates and without running hooks. A failure may leave `target` behind.
void LoadDump(const std::filesystem::path& dump, const std::filesystem::path& target, const Progress& progress);

/// Upgrades the repository to the newest format this libsvn writes; nothing when it already has it.
void Upgrade(const std::filesystem::path& repository);

/// libsvn's codes callers distinguish.
int AlreadyExistsCode();
int NotFoundCode();
int CancelledCode();

} // namespace provider::svn
