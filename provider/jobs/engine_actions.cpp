/*
 * Adapts the backup engine to the JobActions interface the job service uses. Every call works out
 * the repositories root again from the web settings and the install layout under root_, so a
 * changed setting applies from the next call on. A repository name must pass the folder-name rule
 * and be a real folder, not a symbolic link, before the engine sees it. A drive-path backup
 * directory is translated through the current drive map, while a network path is passed unchanged.
 * RealJobActions is the only way to create these actions.
 */
#include "provider/jobs/job_actions.h"

#include "platform/fs/drive_path.h"
#include "provider/auth/account_store.h"
#include "provider/backup/backup_engine.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/svn/names.h"
#include "provider/web/web_settings.h"

#include <algorithm>

namespace provider::jobs {

namespace fs = std::filesystem;

namespace {

// An absent job credential stays absent. A present one is copied field by field into the engine's
// credential type.
std::optional<backup::StorageCredential> StorageCredentialOf(const std::optional<DirectoryCredential>& credential) {
    if (!credential) return std::nullopt;
    return backup::StorageCredential{credential->userName, credential->password};
}

class EngineActions : public JobActions {
public:
    EngineActions(Database& database, fs::path root) : database_(database), root_(std::move(root)) {}

    std::vector<std::string> Repositories() override {
        std::vector<std::string> names;
        std::error_code error;
        // The error_code form of iteration stops quietly at the first error instead of throwing,
        // so a missing or unreadable root gives a partial or empty list.
        for (fs::directory_iterator it(RepositoriesRoot(), error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // A served repository is a folder of its own, never a symbolic link to one.
            if (svn::CheckRepositoryName(name).empty() && fs::is_directory(fs::symlink_status(it->path()))) {
                names.push_back(name);
            }
        }
        // Sorting gives runs a stable order, which is byte order of the names.
        std::sort(names.begin(), names.end());
        return names;
    }

    WrittenBackup Backup(const BackupRequest& request, const CancelCheck& cancelled) override {
        backup::RepositorySource source;
        source.repositoriesRoot = RepositoriesRoot();
        // Throws NotFound before any engine work if the repository is gone or is not a real
        // folder.
        source.name = Existing(request.repository);
        source.database = &database_;
        source.conf = auth::ConfFolder(root_);
        backup::BackupOptions options;
        // The job's method number becomes the engine's enum by a plain cast, with no range check
        // here.
        options.encryption = static_cast<backup::Encryption>(request.encryptionMethod);
        options.password = request.encryptionPassword;
        options.credential = StorageCredentialOf(request.credential);
        options.cancelled = cancelled;
        // The third argument asks for an incremental backup when the request is not full. The
        // returned full flag comes from what the engine actually wrote, not from the request.
        const auto result = backup::BackupToFolder(source, Folder(request.directory), !request.full, options);
        return {result.path, !result.incremental};
    }

    void Verify(const std::string& repository, const CancelCheck& cancelled) override {
        backup::VerifyRepository(RepositoriesRoot() / Existing(repository), {}, cancelled);
    }

    void RemoveBackup(const std::string& path, const std::optional<DirectoryCredential>& credential) override {
        const auto storage =
            backup::IsNetworkPath(path) ? backup::SmbStorage(StorageCredentialOf(credential)) : backup::LocalStorage();
        storage->Remove(path);
    }

private:
    fs::path RepositoriesRoot() const { return LocalRepositoriesRoot(ReadWebSettings(), Layout(root_).repositories); }

    // The name of a repository that is there, as a folder of its own.
    std::string Existing(const std::string& name) const {
        const fs::path folder = RepositoriesRoot() / name;
        std::error_code error;
        // The same two tests as in Repositories. With an error code, symlink_status makes an
        // unreadable path count as not a directory instead of throwing.
        if (!svn::CheckRepositoryName(name).empty() || !fs::is_directory(fs::symlink_status(folder, error))) {
            throw ProviderError::NotFound("The repository '" + name + "' does not exist.");
        }
        return name;
    }

    // The folder the engine writes to: a network path as it stands, a drive path translated.
    static std::string Folder(const std::string& directory) {
        if (backup::IsNetworkPath(directory)) return directory;
        // An empty result means the drive path could not be placed on the server's current drive
        // map.
        const auto local = platform::ToLocalPath(platform::CurrentDriveMap(), directory);
        if (!local) {
            // The error is tagged with the destination reason, so callers can tell a bad directory
            // from other failures.
            throw ProviderError(WBEM_E_INVALID_PARAMETER,
                                "The backup directory '" + directory + "' is not on one of the server's drives.", {},
                                backup::kReasonDestination);
        }
        return local->string();
    }

    // Held by reference, so the database must outlive this object.
    Database& database_;
    fs::path root_;
};

} // namespace

std::unique_ptr<JobActions> RealJobActions(Database& database, const fs::path& root) {
    return std::make_unique<EngineActions>(database, root);
}

} // namespace provider::jobs
