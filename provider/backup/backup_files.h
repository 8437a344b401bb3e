#pragma once

// Backup files as the engine and the restore code address them: which storage a path belongs
// to, how a folder and a file name join, and reading a file's manifest.

#include "provider/backup/backup_manifest.h"
#include "provider/backup/sealed_stream.h"
#include "provider/core/provider_error.h"
#include "provider/svn/repository.h"

#include <memory>
#include <optional>
#include <string>

namespace provider::backup {

/// SMB for a network path, else the local file system.
std::unique_ptr<BackupStorage> StorageFor(const std::string& path, const std::optional<StorageCredential>& credential);

/// The folder part and the file name part of a local or network path.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
/// `folder` and `name` joined with the folder's own separator.
std::string JoinBackupPath(const std::string& folder, const std::string& name);

/// The manifest of the backup file `path` of `storage`.
Manifest ReadManifest(BackupStorage& storage, const std::string& path, const std::optional<std::string>& password,
                      KeyCache* keys = nullptr);

/// The caller's progress and cancel callbacks (either may be empty).
class Watch {
public:
    Watch(ProgressCallback progress, CancelCallback cancelled)
        : progress_(std::move(progress)), cancelled_(std::move(cancelled)) {}
    void Report(const std::string& step, std::optional<int> percent) const {
        if (progress_) progress_(step, percent);
    }
    bool Cancelled() const { return cancelled_ && cancelled_(); }
    void ThrowIfCancelled() const {
        if (Cancelled()) throw ProviderError::Cancelled();
    }
    /// For libsvn: revision r of 0..youngest reported as "<step> (revision r of youngest)" at a
    /// percentage between `from` and `to`.
    svn::Progress Revisions(const std::string& step, std::uint64_t youngest, int from, int to) const;

private:
    ProgressCallback progress_;
    CancelCallback cancelled_;
};

/// Turns a libsvn failure into the ProviderError of `operation` ("back up", ...), or Cancelled().
ProviderError SvnFailure(const svn::Failure& failure, const std::string& sentence);

} // namespace provider::backup
