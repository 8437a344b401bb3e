#pragma once

// Backups of one repository: what the BackupRepository method and the background job service
// both call. A backup file ("<name>.tsrobak") is a zstd-compressed tar archive holding a
// manifest, the server's settings of the repository (access rules of every authorization set,
// active set, delegation) and either a hot copy of the whole repository (a full backup) or a
// dump of the revisions since the previous file of its chain (an incremental backup). With
// encryption the whole archive is sealed with AES-GCM under a key derived from the password, so
// nothing of the repository, not even its name, can be read without it.
//
// Backup files are read and written only through backup_storage.h: a folder is a local path or
// a network path ("\\host\share\folder"), reached over SMB with the credential given.
//
// Every failure is a ProviderError (provider/core/provider_error.h). Its ProbableReason tells
// the console what to ask for: kReasonPasswordMissing (the file is encrypted and no password was
// given), kReasonPasswordWrong (the password does not open it), kReasonDestination (the backup
// folder cannot be reached or written). A damaged or truncated file, or a file that is no backup,
// fails with a description saying so. Cancellation fails with ProviderError::Cancelled() and
// leaves no file behind.

#include "provider/backup/backup_storage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace provider {
class Database;
}

namespace provider::backup {

inline constexpr char kBackupExtension[] = ".tsrobak";

inline constexpr std::uint32_t kReasonDestination = 8;
inline constexpr std::uint32_t kReasonPasswordMissing = 15;
inline constexpr std::uint32_t kReasonPasswordWrong = 16;

/// The console's encryption method numbers.
enum class Encryption : std::uint32_t { None = 0, Aes128 = 1, Aes256 = 2 };

/// Reports a step (a sentence for the user) and, when it can be measured, the percentage done.
using ProgressCallback = std::function<void(const std::string& step, std::optional<int> percent)>;
/// Polled during long steps; true ends the operation with ProviderError::Cancelled().
using CancelCallback = std::function<bool()>;

/// The repository to back up and where the server keeps its settings.
struct RepositorySource {
    /// The local folder of the repositories root.
    std::filesystem::path repositoriesRoot;
    /// The repository's folder name below the root.
    std::string name;
    /// The provider's database and the system root's conf folder (auth::ConfFolder): the
    /// repository's access rules, active authorization set and delegation are read from there.
    /// Without a database the backup carries no settings.
    Database* database = nullptr;
    std::filesystem::path conf;
};

struct BackupOptions {
    Encryption encryption = Encryption::None;
    /// Used only with encryption; never written anywhere.
    std::string password;
    /// For a network folder; without one the provider's own identity is used.
    std::optional<StorageCredential> credential;
    ProgressCallback progress;
    CancelCallback cancelled;
};

struct BackupResult {
    /// The file written, in the form the folder was given (local or network path).
    std::string path;
    bool incremental = false;
    /// The revisions the file holds: 0..youngest for a full backup.
    std::uint64_t firstRevision = 0;
    std::uint64_t youngest = 0;
};

/// A full backup of the repository into the file `path` (local or network path; the folder
/// must exist for a network path and is created for a local one). An existing file is replaced
/// only once the new one is complete.
BackupResult BackupToFile(const RepositorySource& source, const std::string& path, const BackupOptions& options);

/// For the job service: a backup into `folder` named "<name>-YYYY-MM-DD-hhmmss-full.tsrobak" or
/// "...-incremental.tsrobak" (the server's local time). With `incremental`, the newest chain of
/// this repository found in the folder (files the password opens, same repository UUID) is
/// continued with the revisions since its last file; when there is none, or the repository no
/// longer continues it (fewer revisions, another UUID), a full backup is written instead.
BackupResult BackupToFolder(const RepositorySource& source, const std::string& folder, bool incremental,
                            const BackupOptions& options);

/// What the manifest of a backup file says.
struct BackupDescription {
    std::string repositoryName;
    std::string uuid;
    /// The repository type number (0 standalone, 1 master, 2 slave).
    std::uint32_t type = 0;
    bool incremental = false;
    std::uint64_t firstRevision = 0;
    std::uint64_t youngest = 0;
    /// Seconds since the epoch.
    std::int64_t created = 0;
    /// The file name of the previous file of the chain (empty for a full backup).
    std::string previous;
};

/// Reads the manifest of the backup file `path` (the password only when it is encrypted).
BackupDescription ReadBackup(const std::string& path, const std::optional<std::string>& password,
                             const std::optional<StorageCredential>& credential);

/// A backup file of `folder` with its manifest, for retention: the files of one chain share
/// `chainStart` (the file name of its full backup).
struct BackupFileInfo {
    std::string fileName;
    std::string chainStart;
    BackupDescription description;
    std::int64_t modified = 0;
};

/// The backup files of repository `name` in `folder` that `password` (or no password) opens,
/// oldest first. Files of other repositories, other keys or other kinds are left out.
std::vector<BackupFileInfo> ListBackups(const std::string& folder, const std::string& name,
                                        const std::optional<std::string>& password,
                                        const std::optional<StorageCredential>& credential);

/// Checks every revision of the repository at `repository` with libsvn's verification. Throws
/// ProviderError describing the first fault found (or Cancelled()).
void VerifyRepository(const std::filesystem::path& repository, const ProgressCallback& progress,
                      const CancelCallback& cancelled);

} // namespace provider::backup
