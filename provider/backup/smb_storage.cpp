// Backup files on shares of other computers, through libsmbclient.

#include "provider/backup/backup_storage.h"
#include "provider/backup/smb_error.h"
#include "provider/backup/smb_path.h"
#include "provider/backup/smb_session.h"
#include "provider/core/provider_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <random>
#include <utility>
#include <sys/stat.h>

namespace provider::backup {

namespace {

using Session = std::shared_ptr<SmbSession>;

// Only reached through a session, which loaded the library.
const SmbLibrary& Smb() { return SmbLibrary::Get(); }

/// Opens the share of `path`, so that an unreachable server, a refused logon or a missing share
/// is told as such instead of as a missing file.
void ReachShare(SmbSession& session, const SmbPath& path) {
    SMBCCTX* context = session.Context();
    SMBCFILE* folder = Smb().smbc_getFunctionOpendir(context)(context, path.Prefix(0).Url().c_str());
    if (!folder) ThrowShareError(errno, path, session.HasCredential());
    Smb().smbc_getFunctionClosedir(context)(context, folder);
}

SmbPath ParseFilePath(const std::string& text) {
    SmbPath path = SmbPath::Parse(text);
    // Reading, writing and removing need a file, so a bare share is refused here, while List uses
    // Parse and accepts one.
    if (path.names.empty()) {
        throw ProviderError(WBEM_E_INVALID_PARAMETER,
                            "The network path '" + path.Display() + "' names a share, not a file in it.");
    }
    return path;
}

std::string TemporaryName(const std::string& name) {
    std::random_device random;
    // Two 32-bit draws make a 64-bit tag, printed as 16 hex digits. "db.bak" gets a temporary name
    // ".db.bak.<16 hex digits>.tmp" in the same folder, so the final rename stays within one
    // folder.
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    return "." + name + "." + hex + ".tmp";
}

void CreateParentFolders(SmbSession& session, const SmbPath& path) {
    SMBCCTX* context = session.Context();
    // Creates each folder above the file, top down: names a, b, f.bak give mkdir of .../share/a
    // and then .../share/a/b. The last name, the file itself, is left alone, and a folder that
    // already exists is not an error.
    for (std::size_t count = 1; count < path.names.size(); ++count) {
        const SmbPath folder = path.Prefix(count);
        if (Smb().smbc_getFunctionMkdir(context)(context, folder.Url().c_str(), 0755) != 0 && errno != EEXIST) {
            ThrowFileError(errno, "create the folder", folder);
        }
    }
}

class SmbWriter final : public BackupWriter {
public:
    // Runs under the lock Create holds. The data goes to a temporary sibling first and gets the
    // target's name only through the rename in Commit, so an interrupted backup does not leave a
    // partial file under the target's name.
    SmbWriter(Session session, SmbPath target)
        : session_(std::move(session)), target_(std::move(target)),
          temporary_(target_.Sibling(TemporaryName(target_.names.back()))) {
        SMBCCTX* context = session_->Context();
        // O_EXCL fails rather than reuse an existing file of the same name.
        file_ = Smb().smbc_getFunctionOpen(context)(context, temporary_.Url().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (!file_) ThrowFileError(errno, "create", temporary_);
    }

    ~SmbWriter() override {
        // Once committed, the temporary has become the target, which must stay. Otherwise the
        // temporary is closed if still open and then removed. This also happens after a failed
        // Commit, which cleared file_ before closing.
        if (committed_) return;
        const auto lock = session_->Lock();
        SMBCCTX* context = session_->Context();
        if (file_) Smb().smbc_getFunctionClose(context)(context, file_);
        Smb().smbc_getFunctionUnlink(context)(context, temporary_.Url().c_str());
    }

    void Write(const void* data, std::size_t size) override {
        const auto lock = session_->Lock();
        if (!file_) throw ProviderError(WBEM_E_INVALID_OPERATION, "'" + target_.Display() + "' is already closed.");
        SMBCCTX* context = session_->Context();
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t written = Smb().smbc_getFunctionWrite(context)(context, file_, bytes, size);
            // A return of 0 would loop for ever, so it counts as a failure with EIO.
            if (written <= 0) {
                // A writer that lost bytes must never be committed as if complete.
                failed_ = true;
                ThrowFileError(written < 0 ? errno : EIO, "write", target_);
            }
            // A partial write continues from where the server stopped.
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    void Commit() override {
        const auto lock = session_->Lock();
        if (!file_) throw ProviderError(WBEM_E_INVALID_OPERATION, "'" + target_.Display() + "' is already closed.");
        if (failed_) {
            throw ProviderError(WBEM_E_INVALID_OPERATION, "'" + target_.Display() + "' was not written completely.");
        }
        SMBCCTX* context = session_->Context();
        // Closing is where the server reports a write it could not complete.
        SMBCFILE* file = std::exchange(file_, nullptr);
        if (Smb().smbc_getFunctionClose(context)(context, file) != 0) ThrowFileError(errno, "write", target_);
        // Replaces an existing target (libsmbclient removes it and renames again when the server
        // refuses to overwrite).
        if (Smb().smbc_getFunctionRename(context)(context, temporary_.Url().c_str(), context, target_.Url().c_str()) != 0) {
            ThrowFileError(errno, "save", target_);
        }
        // Set only after the rename succeeded: any earlier throw leaves committed_ false, and the
        // destructor removes the temporary.
        committed_ = true;
    }

private:
    Session session_;
    SmbPath target_;
    SmbPath temporary_;
    SMBCFILE* file_ = nullptr;
    bool failed_ = false;
    bool committed_ = false;
};

class SmbReader final : public BackupReader {
public:
    SmbReader(Session session, SmbPath path) : session_(std::move(session)), path_(std::move(path)) {
        // Runs under the lock Open holds. The size is taken once here, from fstat of the open
        // file.
        SMBCCTX* context = session_->Context();
        file_ = Smb().smbc_getFunctionOpen(context)(context, path_.Url().c_str(), O_RDONLY, 0);
        if (!file_) ThrowFileError(errno, "open", path_);
        struct stat status {};
        if (Smb().smbc_getFunctionFstat(context)(context, file_, &status) != 0) {
            const int error = errno;
            Smb().smbc_getFunctionClose(context)(context, file_);
            ThrowFileError(error, "read", path_);
        }
        // A folder can be opened but not read as a backup, so it is closed and refused.
        if (S_ISDIR(status.st_mode)) {
            Smb().smbc_getFunctionClose(context)(context, file_);
            throw ProviderError(WBEM_E_INVALID_PARAMETER, "'" + path_.Display() + "' is a folder, not a file.");
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
    }

    ~SmbReader() override {
        const auto lock = session_->Lock();
        Smb().smbc_getFunctionClose(session_->Context())(session_->Context(), file_);
    }

    std::size_t Read(void* data, std::size_t size) override {
        const auto lock = session_->Lock();
        SMBCCTX* context = session_->Context();
        const ssize_t read = Smb().smbc_getFunctionRead(context)(context, file_, data, size);
        if (read < 0) ThrowFileError(errno, "read", path_);
        return static_cast<std::size_t>(read);
    }

    std::uint64_t Size() const override { return size_; }

private:
    Session session_;
    SmbPath path_;
    SMBCFILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

class SmbStorageImpl final : public BackupStorage {
public:
    // The session is shared with every reader and writer handed out, so the context stays alive
    // until the last of them is gone, even after the storage itself.
    explicit SmbStorageImpl(std::optional<StorageCredential> credential)
        : session_(std::make_shared<SmbSession>(std::move(credential))) {}

    std::unique_ptr<BackupWriter> Create(const std::string& text) override {
        const SmbPath path = ParseFilePath(text);
        // The lock is held from reaching the share through the writer's opening of its temporary
        // file.
        const auto lock = session_->Lock();
        ReachShare(*session_, path);
        CreateParentFolders(*session_, path);
        return std::make_unique<SmbWriter>(session_, path);
    }

    std::unique_ptr<BackupReader> Open(const std::string& text) override {
        const SmbPath path = ParseFilePath(text);
        const auto lock = session_->Lock();
        ReachShare(*session_, path);
        return std::make_unique<SmbReader>(session_, path);
    }

    /// Removing a file that is already gone succeeds: retention may race another cleaner.
    void Remove(const std::string& text) override {
        const SmbPath path = ParseFilePath(text);
        const auto lock = session_->Lock();
        ReachShare(*session_, path);
        SMBCCTX* context = session_->Context();
        if (Smb().smbc_getFunctionUnlink(context)(context, path.Url().c_str()) != 0 && errno != ENOENT) {
            ThrowFileError(errno, "remove", path);
        }
    }

    std::vector<StorageEntry> List(const std::string& text) override {
        // Parse is used here rather than ParseFilePath, so the share itself can be listed.
        const SmbPath path = SmbPath::Parse(text);
        const auto lock = session_->Lock();
        ReachShare(*session_, path);
        SMBCCTX* context = session_->Context();
        SMBCFILE* folder = Smb().smbc_getFunctionOpendir(context)(context, path.Url().c_str());
        if (!folder) {
            // A folder that does not exist yet, or a file where a folder was expected, lists as
            // empty.
            if (errno == ENOENT || errno == ENOTDIR) return {};
            ThrowFileError(errno, "list", path);
        }
        std::vector<StorageEntry> entries;
        struct stat status {};
        // Each call fills `status` for the entry it returns; the loop ends when the call returns
        // null.
        while (const libsmb_file_info* info = Smb().smbc_getFunctionReaddirPlus2(context)(context, folder, &status)) {
            const std::string name = info->name;
            // "." and ".." are skipped, so only the folder's own entries are returned.
            if (name == "." || name == "..") continue;
            entries.push_back({name, static_cast<std::uint64_t>(status.st_size), status.st_mtime,
                               S_ISDIR(status.st_mode)});
        }
        Smb().smbc_getFunctionClosedir(context)(context, folder);
        return entries;
    }

private:
    Session session_;
};

} // namespace

std::unique_ptr<BackupStorage> SmbStorage(std::optional<StorageCredential> credential) {
    // Checked before the session is made, and so before the library is loaded: an empty user name
    // is refused rather than sent.
    if (credential && credential->userName.empty()) {
        throw ProviderError::InvalidParameter("Credential", "the user name is empty");
    }
    return std::make_unique<SmbStorageImpl>(std::move(credential));
}

} // namespace provider::backup
