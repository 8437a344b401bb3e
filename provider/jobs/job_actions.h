#pragma once

// What a job run does to one repository, behind an interface so that the scheduler can be
// tested without repositories or backup files. RealJobActions (engine_actions.cpp) is the one
// the job service uses.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace provider {
class Database;
}

namespace provider::jobs {

/// True when the run should end as soon as it can.
using CancelCheck = std::function<bool()>;

struct DirectoryCredential {
    std::string userName;
    std::string password;
};

struct BackupRequest {
    std::string repository;
    /// The job's backup directory: a drive path or a network path.
    std::string directory;
    /// A full backup, else an incremental one continuing the repository's newest chain in the
    /// directory (a full one when there is none to continue).
    bool full = true;
    std::uint32_t encryptionMethod = 0;
    std::string encryptionPassword;
    std::optional<DirectoryCredential> credential;
};

struct WrittenBackup {
    /// As RemoveBackup takes it.
    std::string path;
    bool full = true;
};

class JobActions {
public:
    virtual ~JobActions() = default;
    /// The repositories "all repositories" means, by name.
    virtual std::vector<std::string> Repositories() = 0;
    /// Writes one backup file. Throws on failure.
    virtual WrittenBackup Backup(const BackupRequest& request, const CancelCheck& cancelled) = 0;
    /// Checks every revision of the repository. Throws on failure or damage.
    virtual void Verify(const std::string& repository, const CancelCheck& cancelled) = 0;
    /// Deletes a backup file Backup wrote (perhaps into a folder the job no longer uses).
    virtual void RemoveBackup(const std::string& path, const std::optional<DirectoryCredential>& credential) = 0;
};

/// The actions on the server's repositories root and backup folders through the backup engine;
/// `database` and `root` are the provider's.
std::unique_ptr<JobActions> RealJobActions(Database& database, const std::filesystem::path& root);

} // namespace provider::jobs
