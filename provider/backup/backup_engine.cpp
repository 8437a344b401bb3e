// Writing backups. The repository is first hot-copied into a work folder of the provider's own
// (as the web server's account when the provider runs as root: served_copy.h), so the snapshot
// is consistent while clients commit, and nothing another account can change is read with the
// provider's rights. A full backup archives that copy; an
// incremental one the dump of the revisions its chain lacks, with the copy's hooks and
// configuration.

#include "provider/backup/backup_engine.h"

#include "provider/backup/backup_archive.h"
#include "provider/backup/backup_files.h"
#include "provider/backup/revision_stream.h"
#include "provider/handlers/served_copy.h"
#include "provider/handlers/work_folder.h"
#include "provider/svn/repository.h"
#include "provider/web/web_access.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace provider::backup {

namespace {

namespace fs = std::filesystem;

// Progress runs 0 to 40 for the hot copy. An incremental backup's dump takes 40 to 50, and writing
// the file reports from 40 toward 100.
constexpr int kCopyShare = 40;  // percent of the progress taken by the hot copy

// Fails instead of falling back when OpenSSL has no randomness. The result is the first 32 hex
// characters of the SHA-256 of 16 random bytes.
std::string RandomId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw ProviderError(WBEM_E_FAILED, "No random identifier could be made.");
    Sha256 hash;
    hash.Update(bytes, sizeof bytes);
    return hash.Hex().substr(0, 32);
}

std::int64_t Now() {
    // Seconds since the Unix epoch.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

svn::FsfsFacts FactsOf(const fs::path& repository, const std::string& name) {
    auto facts = svn::ReadFsfsFacts(repository);
    if (!facts) throw ProviderError::NotFound("The repository '" + name + "' does not exist or cannot be read.");
    return *facts;
}

// Counts regular files by symlink_status, as AddTree selects them, so done/files in the tick
// reaches 1 at the end. An error only stops the count, since it feeds nothing but progress.
std::size_t CountFiles(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->symlink_status().type() == fs::file_type::regular) ++count;
    }
    return count;
}

// The previous file of the chain an incremental backup continues.
struct ChainLink {
    // The file's name within the folder, stored as the new manifest's previous.
    std::string fileName;
    Manifest manifest;
    // Digest of the whole previous file, stored as previousSha256.
    std::string sha256;
};

// The dump of `first`..`last` of the copy, in a file of the work folder.
fs::path DumpInto(const fs::path& copy, std::uint64_t first, std::uint64_t last, const Watch& watch) {
    const fs::path dump = copy.parent_path() / kDumpEntry;
    // The "x" mode makes fopen fail if the file already exists.
    std::FILE* file = std::fopen(dump.c_str(), "wbx");
    if (!file) throw ProviderError(WBEM_E_FAILED, "The revisions cannot be saved.", dump.string());
    try {
        DumpRevisions(
            copy, first, last,
            [&](const char* data, std::size_t size) {
                // Each chunk goes straight to disk, and a short fwrite aborts the dump.
                if (std::fwrite(data, 1, size, file) != size) {
                    throw ProviderError(WBEM_E_FAILED, "The revisions cannot be saved.", dump.string());
                }
            },
            watch.Revisions("Saving the new revisions", last, kCopyShare, kCopyShare + 10));
    } catch (...) {
        // Closes the file before rethrowing so the handle is not leaked; the partial dump stays in
        // the work folder.
        std::fclose(file);
        throw;
    }
    // A failing fclose can mean buffered data was lost, so the dump is refused.
    if (std::fclose(file) != 0) throw ProviderError(WBEM_E_FAILED, "The revisions cannot be saved.", dump.string());
    return dump;
}

BackupResult Write(const RepositorySource& source, BackupStorage& storage, const std::string& path,
                   const BackupOptions& options, const std::optional<ChainLink>& previous) {
    const Watch watch(options.progress, options.cancelled);
    // Checked before any copying, so a missing password costs no work.
    if (options.encryption != Encryption::None && options.password.empty()) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER, "An encrypted backup needs a password.", {},
                            kReasonPasswordMissing);
    }
    const fs::path repository = source.repositoriesRoot / source.name;
    // The live facts only size the copy's progress; the manifest uses the copy's facts, because
    // commits can land while the copy runs.
    const svn::FsfsFacts live = FactsOf(repository, source.name);
    WorkFolder work(source.repositoriesRoot, "backup");
    try {
        watch.Report("Copying the repository.", 0);
        HotCopyServed(repository, work, watch.Revisions("Copying the repository", live.youngest, 0, kCopyShare));
    } catch (const svn::Failure& failure) {
        throw SvnFailure(failure, "The repository '" + source.name + "' cannot be copied");
    }
    watch.ThrowIfCancelled();
    const fs::path copy = work.Repository();
    const svn::FsfsFacts facts = FactsOf(copy, source.name);

    Manifest manifest;
    BackupDescription& d = manifest.description;
    d.repositoryName = source.name;
    d.uuid = facts.uuid;
    d.type = static_cast<std::uint32_t>(facts.role);
    d.youngest = facts.youngest;
    d.created = Now();
    manifest.id = RandomId();
    // A full backup starts its own chain, named by its file name.
    manifest.chainStart = FileNameOf(path);
    if (previous) {
        // If the previous file recorded youngest 120 and the copy is at 118, this throws. At 120,
        // firstRevision becomes 121, which is above 120, so no dump is made and only hooks and
        // conf are archived.
        if (previous->manifest.description.uuid != facts.uuid || previous->manifest.description.youngest > facts.youngest) {
            throw ProviderError(WBEM_E_FAILED, "The repository '" + source.name +
                                                   "' no longer continues the backups it would be added to.");
        }
        d.incremental = true;
        d.firstRevision = previous->manifest.description.youngest + 1;
        d.previous = previous->fileName;
        manifest.chainStart = previous->manifest.chainStart;
        manifest.previousId = previous->manifest.id;
        manifest.previousSha256 = previous->sha256;
    }
    const RepositorySettings settings =
        source.database ? ReadSettings(*source.database, source.conf, source.name) : RepositorySettings{};

    std::optional<fs::path> dump;
    try {
        // For a previous youngest of 100 and a copy at 130, this dumps revisions 101 to 130.
        if (d.incremental && d.firstRevision <= d.youngest) dump = DumpInto(copy, d.firstRevision, d.youngest, watch);
    } catch (const svn::Failure& failure) {
        throw SvnFailure(failure, "The revisions of repository '" + source.name + "' cannot be saved");
    }

    // Incremental backups count no files, so the tick then only checks for cancellation.
    const std::size_t files = d.incremental ? 0 : CountFiles(copy);
    std::size_t done = 0;
    const auto tick = [&] {
        watch.ThrowIfCancelled();
        // Reports every 64th file: with 1000 files and done 640, the progress is 40 + 60 * 640 /
        // 1000 = 78.
        if (files > 0 && ++done % 64 == 0) {
            watch.Report("Writing the backup file.", kCopyShare + static_cast<int>((100 - kCopyShare) * done / files));
        }
    };
    watch.Report("Writing the backup file.", kCopyShare);
    const auto writer = storage.Create(path);
    SealedWriter sealed(*writer, options.encryption, options.password);
    // The archive writes into the sealed stream, so archive.Finish must come before sealed.Finish.
    ArchiveWriter archive(sealed);
    archive.AddText(kManifestEntry, ManifestText(manifest));
    archive.AddText(kSettingsEntry, SettingsText(settings));
    if (!d.incremental) {
        archive.AddTree(kRepositoryEntry, copy, tick);
    } else {
        if (dump) archive.AddFile(kDumpEntry, *dump);
        // An incremental backup carries the copy's current hooks and conf trees next to the dump.
        for (const char* folder : {"hooks", "conf"}) {
            archive.AddTree(std::string(kRepositoryEntry) + "/" + folder, copy / folder, tick);
        }
    }
    archive.Finish();
    sealed.Finish();
    watch.ThrowIfCancelled();
    // Commit runs only after both Finish calls and a last cancellation check; any exception
    // earlier leaves the writer uncommitted.
    writer->Commit();
    watch.Report("The backup is complete.", 100);
    return {path, d.incremental, d.firstRevision, d.youngest};
}

std::string LocalTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[80];
    // Local time as year-month-day-hhmmss, zero-padded.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// "<name>-<time>-<kind>.tsrobak", or with "-2", "-3", ... before the extension when taken.
std::string NewFileName(BackupStorage& storage, const std::string& folder, const std::string& name, bool incremental) {
    std::set<std::string> taken;
    for (const auto& entry : storage.List(folder)) taken.insert(entry.name);
    const std::string stem = name + "-" + LocalTimeStamp() + (incremental ? "-incremental" : "-full");
    std::string candidate = stem + kBackupExtension;
    // If stem plus extension and stem "-2" are both taken, stem "-3" is used.
    for (int n = 2; taken.count(candidate); ++n) candidate = stem + "-" + std::to_string(n) + kBackupExtension;
    return candidate;
}

std::vector<BackupFileInfo> ListIn(BackupStorage& storage, const std::string& folder, const std::string& name,
                                   const std::optional<std::string>& password, KeyCache& keys) {
    std::vector<BackupFileInfo> files;
    const std::string prefix = name + "-";
    for (const auto& entry : storage.List(folder)) {
        // The prefix also matches other repositories whose names start with this one plus "-", so
        // the manifest's name is checked below as well.
        if (entry.folder || entry.name.compare(0, prefix.size(), prefix) != 0) continue;
        if (entry.name.size() < sizeof kBackupExtension ||
            entry.name.compare(entry.name.size() - (sizeof kBackupExtension - 1), std::string::npos, kBackupExtension) != 0) {
            continue;
        }
        try {
            const Manifest manifest = ReadManifest(storage, JoinBackupPath(folder, entry.name), password, &keys);
            if (manifest.description.repositoryName != name) continue;
            files.push_back({entry.name, manifest.chainStart, manifest.description, entry.modified});
        } catch (const ProviderError&) {
            // Another key, another kind of file, or damaged: not a file of this chain.
        }
    }
    // Oldest first by creation time, with the file name breaking ties.
    std::sort(files.begin(), files.end(), [](const BackupFileInfo& a, const BackupFileInfo& b) {
        return std::tie(a.description.created, a.fileName) < std::tie(b.description.created, b.fileName);
    });
    return files;
}

} // namespace

BackupResult BackupToFile(const RepositorySource& source, const std::string& path, const BackupOptions& options) {
    const auto storage = StorageFor(path, options.credential);
    return Write(source, *storage, path, options, std::nullopt);
}

BackupResult BackupToFolder(const RepositorySource& source, const std::string& folder, bool incremental,
                            const BackupOptions& options) {
    const auto storage = StorageFor(folder, options.credential);
    std::optional<ChainLink> previous;
    // Walks from the newest listed file and takes the first with the live UUID and a youngest not
    // beyond the live one. If none qualifies, previous stays empty and a full backup is written.
    if (incremental) {
        const svn::FsfsFacts live = FactsOf(source.repositoriesRoot / source.name, source.name);
        const std::optional<std::string> password =
            options.encryption == Encryption::None ? std::nullopt : std::optional<std::string>(options.password);
        KeyCache keys;
        const auto files = ListIn(*storage, folder, source.name, password, keys);
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            const BackupDescription& d = it->description;
            if (d.uuid != live.uuid || d.youngest > live.youngest) continue;
            const std::string path = JoinBackupPath(folder, it->fileName);
            const auto reader = storage->Open(path);
            // The manifest is read again and the whole previous file is digested. Write checks
            // continuity once more against the copy, because the live repository can change in
            // between.
            previous = ChainLink{it->fileName, ReadManifest(*storage, path, password, &keys), DigestOf(*reader)};
            break;
        }
    }
    const std::string name = NewFileName(*storage, folder, source.name, previous.has_value());
    return Write(source, *storage, JoinBackupPath(folder, name), options, previous);
}

BackupDescription ReadBackup(const std::string& path, const std::optional<std::string>& password,
                             const std::optional<StorageCredential>& credential) {
    const auto storage = StorageFor(path, credential);
    // Reads only the manifest, not the archive's data.
    return ReadManifest(*storage, path, password).description;
}

std::vector<BackupFileInfo> ListBackups(const std::string& folder, const std::string& name,
                                        const std::optional<std::string>& password,
                                        const std::optional<StorageCredential>& credential) {
    const auto storage = StorageFor(folder, credential);
    // One KeyCache serves every file of the listing.
    KeyCache keys;
    return ListIn(*storage, folder, name, password, keys);
}

void VerifyRepository(const fs::path& repository, const ProgressCallback& progress, const CancelCallback& cancelled) {
    const std::string name = repository.filename().string();
    // Facts are read first, giving NotFound for a missing repository and the revision count for
    // progress.
    const svn::FsfsFacts facts = FactsOf(repository, name);
    const Watch watch(progress, cancelled);
    try {
        // Run as root, the repository is verified in a copy the web server's account made, so
        // nothing that account planted is read with root's rights.
        if (WorkerAccount()) {
            WorkFolder work(repository.parent_path(), "verify");
            HotCopyServed(repository, work, watch.Revisions("Copying the repository", facts.youngest, 0, kCopyShare));
            VerifyRevisions(work.Repository(), watch.Revisions("Verifying the repository", facts.youngest, kCopyShare, 100));
            return;
        }
        // Without a worker account, the repository is verified in place across the whole progress
        // range.
        VerifyRevisions(repository, watch.Revisions("Verifying the repository", facts.youngest, 0, 100));
    } catch (const svn::Failure& failure) {
        throw SvnFailure(failure, "The repository '" + name + "' failed verification");
    }
}

} // namespace provider::backup
