#pragma once

// Rebuilding a repository from a backup file: a full backup is unpacked, an incremental one
// first has the files before it in its chain restored (each found beside it by the name its
// manifest gives, and accepted only when its checksum and identifier are the ones recorded),
// then its revisions loaded and its hooks and configuration put in place.

#include "provider/backup/backup_manifest.h"

#include <filesystem>
#include <optional>
#include <string>

namespace provider::backup {

struct RestoredBackup {
    /// Of the file restored (the newest of its chain).
    BackupDescription description;
    RepositorySettings settings;
};

/// Builds the repository at `target`, which must not exist and must lie in a folder of the
/// provider's own (a work folder): a failure leaves part of it behind for the caller to remove.
RestoredBackup RestoreBackup(const std::string& path, const std::optional<std::string>& password,
                             const std::optional<StorageCredential>& credential, const std::filesystem::path& target,
                             const ProgressCallback& progress, const CancelCallback& cancelled);

} // namespace provider::backup
