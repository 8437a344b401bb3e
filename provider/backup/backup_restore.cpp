/*
 * A backup file is restored by walking its chain backwards from the named file to the full backup
 * that starts it, checking each link. The files are then applied oldest first into one target
 * folder. A full file is unpacked as the repository; each incremental one loads its revision dump
 * on top and replaces the hooks and configuration. One KeyCache is passed to every manifest read
 * and every unpacking, and the settings returned are those of the newest file.
 */
#include "provider/backup/backup_restore.h"

#include "provider/backup/backup_archive.h"
#include "provider/backup/backup_files.h"
#include "provider/backup/revision_stream.h"
#include "provider/core/folder_handle.h"
#include "provider/svn/repository.h"

#include <fcntl.h>
#include <vector>

namespace provider::backup {

namespace {

namespace fs = std::filesystem;

// Bounds the walk, so manifests that name each other in a loop end in an error instead of an
// endless walk.
constexpr std::size_t kMaxChain = 10000;
constexpr std::size_t kMaxSettingsText = 16 * 1024 * 1024;

struct ChainFile {
    std::string path;
    Manifest manifest;
};

ProviderError BrokenChain(const std::string& path, const std::string& details) {
    return ProviderError(WBEM_E_FAILED,
                         "The backup file '" + path + "' cannot be restored: the files before it in its chain are "
                         "missing or do not match.",
                         details);
}

// The files of the chain that ends with `path`, full backup first.
std::vector<ChainFile> ChainOf(BackupStorage& storage, const std::string& path, const std::optional<std::string>& password,
                               KeyCache& keys) {
    std::vector<ChainFile> chain{{path, ReadManifest(storage, path, password, &keys)}};
    while (chain.back().manifest.description.incremental) {
        // Checked before each step back, so at most kMaxChain + 1 manifests are read.
        if (chain.size() > kMaxChain) throw BrokenChain(path, "The chain is too long or loops.");
        const ChainFile& next = chain.back();
        const std::string& previousName = next.manifest.description.previous;
        // The previous name must be a bare file name. Separators, "." and ".." are refused, so a
        // manifest cannot point outside its own folder.
        if (previousName.empty() || previousName.find_first_of("/\\") != std::string::npos || previousName == "." ||
            previousName == "..") {
            throw DamagedBackup(next.path, "The manifest names no valid previous file.");
        }
        const std::string previousPath = JoinBackupPath(FolderOf(next.path), previousName);
        std::string digest;
        try {
            const auto reader = storage.Open(previousPath);
            // The whole previous file is hashed as stored and compared with the digest recorded in
            // the next file, before its manifest is read.
            digest = DigestOf(*reader);
        } catch (const ProviderError& error) {
            throw BrokenChain(path, "'" + previousPath + "': " + error.Description());
        }
        if (digest != next.manifest.previousSha256) {
            throw BrokenChain(path, "'" + previousPath + "' is not the file '" + next.path + "' continues.");
        }
        Manifest previous = ReadManifest(storage, previousPath, password, &keys);
        const BackupDescription& d = previous.description;
        // Example: a previous file ending at revision 120 is accepted only if the next starts at
        // 121, with the recorded id and the same repository UUID.
        if (previous.id != next.manifest.previousId || d.uuid != next.manifest.description.uuid ||
            d.youngest + 1 != next.manifest.description.firstRevision) {
            throw BrokenChain(path, "'" + previousPath + "' does not hold the revisions before '" + next.path + "'.");
        }
        chain.push_back({previousPath, std::move(previous)});
    }
    // The chain was built newest first; the reversed copy puts the full backup first for Apply.
    return {chain.rbegin(), chain.rend()};
}

// Removes the hooks and configuration a previous file of the chain left, once per file.
void ClearFolders(const fs::path& target) {
    const UniqueFd folder = OpenFolderAt(AT_FDCWD, target.c_str());
    for (const char* name : {"hooks", "conf"}) {
        // If the folder cannot be opened, the error is raised at "hooks", before anything is
        // removed.
        if (!folder.IsOpen() || RemoveTreeAt(folder.Get(), name) != 0) {
            throw ProviderError(WBEM_E_FAILED, "The hooks and configuration of the repository cannot be replaced.",
                                target.string());
        }
    }
}

// Unpacks (or, for an incremental file, loads) one file of the chain into `target`.
RepositorySettings Apply(BackupStorage& storage, const ChainFile& file, const std::optional<std::string>& password,
                         KeyCache& keys, const fs::path& target, const Watch& watch, int from, int to) {
    const BackupDescription& d = file.manifest.description;
    const auto reader = storage.Open(file.path);
    SealedReader sealed(*reader, password, file.path, &keys);
    ArchiveReader archive(sealed, file.path);
    std::optional<RepositorySettings> settings;
    // Makes ClearFolders run at most once per file, just before its first hooks or conf entry, so
    // entries already extracted from this file are not removed.
    bool cleared = false;
    const std::string prefix = std::string(kRepositoryEntry) + "/";
    std::size_t entries = 0;
    while (const auto entry = archive.Next()) {
        watch.ThrowIfCancelled();
        // ChainOf has already read the manifest, so it is skipped here.
        if (entry->name == kManifestEntry) continue;
        if (entry->name == kSettingsEntry && !entry->folder) {
            settings = ParseSettings(archive.ReadText(kMaxSettingsText), file.path);
        } else if (entry->name == kDumpEntry && d.incremental && !entry->folder) {
            try {
                // The dump is read straight from the archive stream. Its revision progress is
                // scaled into this file's share, from..to, of the overall percentage.
                LoadRevisions(
                    target, [&](char* data, std::size_t size) { return archive.Read(data, size); },
                    watch.Revisions("Loading revisions", d.youngest, from, to));
            } catch (const svn::Failure& failure) {
                throw SvnFailure(failure, "The revisions of the backup file '" + file.path + "' cannot be loaded");
            }
        } else if (entry->name == kRepositoryEntry && entry->folder) {
            continue;
        } else if (entry->name.compare(0, prefix.size(), prefix) == 0 &&
                   IsSafeRelativePath(entry->name.substr(prefix.size()))) {
            const std::string relative = entry->name.substr(prefix.size());
            if (d.incremental) {
                // An incremental file may carry only hooks and conf below the repository entry;
                // anything else counts as damage.
                if (relative.compare(0, 6, "hooks/") != 0 && relative != "hooks" &&
                    relative.compare(0, 5, "conf/") != 0 && relative != "conf") {
                    throw DamagedBackup(file.path, "The entry '" + entry->name + "' does not belong in the file.");
                }
                if (!cleared) ClearFolders(target);
                cleared = true;
            }
            archive.ExtractTo(target, relative, *entry);
            // Unpacking has no measurable percentage, so the step is re-reported at `from` every
            // 256 entries.
            if (!d.incremental && ++entries % 256 == 0) watch.Report("Unpacking the repository.", from);
        } else {
            throw DamagedBackup(file.path, "The entry '" + entry->name + "' does not belong in the file.");
        }
    }
    if (!settings) throw DamagedBackup(file.path, "The repository settings are missing.");
    const auto facts = svn::ReadFsfsFacts(target);
    // After each file, the target's UUID and youngest revision must match the manifest, so a file
    // that holds less than it claims stops the restore.
    if (!facts || facts->uuid != d.uuid || facts->youngest != d.youngest) {
        throw DamagedBackup(file.path, "The restored repository does not hold the revisions the manifest names.");
    }
    return *settings;
}

} // namespace

RestoredBackup RestoreBackup(const std::string& path, const std::optional<std::string>& password,
                             const std::optional<StorageCredential>& credential, const fs::path& target,
                             const ProgressCallback& progress, const CancelCallback& cancelled) {
    const Watch watch(progress, cancelled);
    const auto storage = StorageFor(path, credential);
    watch.Report("Reading the backup.", 0);
    KeyCache keys;
    const std::vector<ChainFile> chain = ChainOf(*storage, path, password, keys);
    RestoredBackup restored{chain.back().manifest.description, {}};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Example: in a chain of 4 files, the second (i = 1) covers 25 to 50 percent.
        const int from = static_cast<int>(100 * i / chain.size());
        const int to = static_cast<int>(100 * (i + 1) / chain.size());
        watch.Report("Restoring '" + FileNameOf(chain[i].path) + "'.", from);
        // Each file's settings replace the previous ones, so the newest file's settings are
        // returned.
        restored.settings = Apply(*storage, chain[i], password, keys, target, watch, from, to);
    }
    watch.Report("The repository is restored.", 100);
    return restored;
}

} // namespace provider::backup
