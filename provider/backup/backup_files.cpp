/*
 * Paths are split and joined using the separators their kind of storage accepts. A file's manifest
 * is read as the first entry of its unsealed archive. libsvn progress and failures are turned into
 * the caller's reports and ProviderErrors. ReadManifest opens the file through the storage,
 * unseals it with the optional key cache and reads only that leading entry.
 */
#include "provider/backup/backup_files.h"

#include "provider/backup/backup_archive.h"

#include <algorithm>

namespace provider::backup {

namespace {

constexpr std::size_t kMaxManifestText = 1024 * 1024;

std::size_t LastSeparator(const std::string& path) {
    // Network paths split at either slash, local paths only at '/', so "\\host\share\f.tsrobak"
    // yields folder "\\host\share" and name "f.tsrobak".
    return IsNetworkPath(path) ? path.find_last_of("\\/") : path.find_last_of('/');
}

} // namespace

std::unique_ptr<BackupStorage> StorageFor(const std::string& path, const std::optional<StorageCredential>& credential) {
    return IsNetworkPath(path) ? SmbStorage(credential) : LocalStorage();
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = LastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string JoinBackupPath(const std::string& folder, const std::string& name) {
    // A network folder written wholly with backslashes gets a backslash, and any folder containing
    // '/' gets '/'. A trailing separator already present is reused, not doubled.
    const char separator = IsNetworkPath(folder) && folder.find('/') == std::string::npos ? '\\' : '/';
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + separator + name;
}

Manifest ReadManifest(BackupStorage& storage, const std::string& path, const std::optional<std::string>& password,
                      KeyCache* keys) {
    const auto reader = storage.Open(path);
    SealedReader sealed(*reader, password, path, keys);
    ArchiveReader archive(sealed, path);
    const auto entry = archive.Next();
    if (!entry || entry->folder || entry->name != kManifestEntry) {
        throw DamagedBackup(path, "The archive does not start with its manifest.");
    }
    return ParseManifest(archive.ReadText(kMaxManifestText), path);
}

svn::Progress Watch::Revisions(const std::string& step, std::uint64_t youngest, int from, int to) const {
    return [this, step, youngest, from, to](std::int64_t revision) {
        // Negative revisions are not reported; the callback still polls for cancellation.
        if (revision >= 0) {
            const auto done = static_cast<std::uint64_t>(revision);
            Report(step + " (revision " + std::to_string(done) + " of " + std::to_string(youngest) + ")",
                   from + static_cast<int>((to - from) * std::min(done, youngest) / std::max<std::uint64_t>(youngest, 1)));
        }
        return !Cancelled();
    };
}

ProviderError SvnFailure(const svn::Failure& failure, const std::string& sentence) {
    // A failure carrying libsvn's cancel code becomes Cancelled(), so a user's cancel is not
    // reported as a fault.
    if (failure.Code() == svn::CancelledCode()) return ProviderError::Cancelled();
    return ProviderError(WBEM_E_FAILED, sentence + ": " + failure.what(), failure.Details());
}

} // namespace provider::backup
