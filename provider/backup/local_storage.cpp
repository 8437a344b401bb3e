// Backup files in folders of this computer. A file is written as ".<name>.<random>.part" beside
// its target, synced and renamed over it by Commit, so a reader never sees half a file.

#include "provider/backup/backup_engine.h"
#include "provider/core/provider_error.h"

#include "platform/base/win32_error.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace provider::backup {

namespace {

namespace fs = std::filesystem;

// Builds the error for a failed storage call: the errno becomes an HRESULT through its Win32 code,
// the message is what followed by the quoted path, and the details are the system's text for the
// errno. For example, what "Cannot delete the backup file" with path "/b/x" gives "Cannot delete
// the backup file '/b/x'.".
ProviderError StorageError(const std::string& what, const std::string& path, int error) {
    return ProviderError(HResultFromWin32(platform::Win32ErrorFromErrno(error)), what + " '" + path + "'.",
                         std::error_code(error, std::generic_category()).message(), kReasonDestination);
}

std::string RandomSuffix() {
    // Each thread seeds its own generator once from std::random_device, so threads never share
    // generator state.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    auto value = generator();
    // One 64-bit draw supplies all 12 digits: the low four bits pick a digit and the value then
    // shifts by four, so the low 48 bits are used, lowest nibble first.
    for (int i = 0; i < 12; ++i, value >>= 4) text += digits[value & 15];
    return text;
}

// Writes into the hidden temporary file and makes the target appear only in Commit; Write may be
// called any number of times before that.
class LocalWriter final : public BackupWriter {
public:
    LocalWriter(std::string target, std::string temporary, int fd)
        : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
    // A writer destroyed without a successful Commit, for example after a Write threw, removes its
    // temporary file; if rename failed, fd_ is already -1, so the descriptor is not closed a
    // second time.
    ~LocalWriter() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temporary_.c_str());
    }

    void Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const char*>(data);
        // write may store fewer bytes than asked, so this loops until every byte is written and
        // retries when a signal interrupts the call.
        while (size > 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw StorageError("Cannot write the backup file", target_, errno);
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    void Commit() override {
        // Data reaches the disk before the rename, so the target name never points at bytes that
        // are not yet stored.
        if (::fsync(fd_) != 0) throw StorageError("Cannot write the backup file", target_, errno);
        ::close(fd_);
        fd_ = -1;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw StorageError("Cannot write the backup file", target_, errno);
        }
        // Set right after the rename so that the destructor leaves alone the temporary name, which
        // no longer exists.
        committed_ = true;
        // Syncing the folder makes the rename itself durable; if the folder cannot be opened, this
        // step is skipped and Commit still succeeds.
        const int folder = ::open(fs::path(target_).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    std::string target_;
    std::string temporary_;
    int fd_;
    bool committed_ = false;
};

class LocalReader final : public BackupReader {
public:
    // size is the file's size as fstat reported it when Open ran.
    LocalReader(std::string path, int fd, std::uint64_t size) : path_(std::move(path)), fd_(fd), size_(size) {}
    ~LocalReader() override { ::close(fd_); }

    std::size_t Read(void* data, std::size_t size) override {
        for (;;) {
            const ssize_t count = ::read(fd_, data, size);
            if (count >= 0) return static_cast<std::size_t>(count);
            if (errno != EINTR) throw StorageError("Cannot read the backup file", path_, errno);
        }
    }
    std::uint64_t Size() const override { return size_; }

private:
    std::string path_;
    int fd_;
    std::uint64_t size_;
};

class Local final : public BackupStorage {
public:
    std::unique_ptr<BackupWriter> Create(const std::string& path) override {
        const fs::path target(path);
        // Only absolute paths that end in a file name pass: "/srv/b/a.bak" is accepted, while
        // "b/a.bak" and "/srv/b/" are refused.
        if (!target.is_absolute() || !target.has_filename()) {
            throw ProviderError(WBEM_E_INVALID_PARAMETER, "'" + path + "' is not a path to a file.", {},
                                kReasonDestination);
        }
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) throw StorageError("Cannot create the backup folder", target.parent_path().string(), error.value());
        // For "/srv/b/a.bak" this gives "/srv/b/.a.bak.<12 hex digits>.part", in the same folder
        // as the target so the later rename stays within one file system.
        const std::string temporary =
            (target.parent_path() / ("." + target.filename().string() + "." + RandomSuffix() + ".part")).string();
        // O_EXCL and O_NOFOLLOW make open fail if anything, a symbolic link included, already has
        // this name; the new file is readable and writable by its owner only.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw StorageError("Cannot create the backup file", path, errno);
        return std::make_unique<LocalWriter>(path, temporary, fd);
    }

    std::unique_ptr<BackupReader> Open(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A missing file gets WBEM_E_NOT_FOUND; every other failure goes through StorageError.
            if (errno == ENOENT) {
                throw ProviderError(WBEM_E_NOT_FOUND, "The backup file '" + path + "' does not exist.", {},
                                    kReasonDestination);
            }
            throw StorageError("Cannot open the backup file", path, errno);
        }
        struct stat info {};
        // A folder or any other non-regular file is refused as not a file, and its descriptor is
        // closed before the throw.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            throw ProviderError(WBEM_E_INVALID_PARAMETER, "'" + path + "' is not a file.", {}, kReasonDestination);
        }
        return std::make_unique<LocalReader>(path, fd, static_cast<std::uint64_t>(info.st_size));
    }

    void Remove(const std::string& path) override {
        // A file that is already gone is not an error, so Remove can be repeated on the same path.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw StorageError("Cannot delete the backup file", path, errno);
    }

    std::vector<StorageEntry> List(const std::string& path) override {
        std::vector<StorageEntry> entries;
        std::error_code error;
        // Either the constructor or increment can set the error; the loop stops at the first
        // error.
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) != 0) continue;  // gone while listing
            // lstat does not follow links, so symbolic links are left out along with devices and
            // sockets; only regular files and folders are listed.
            if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) continue;
            entries.push_back({it->path().filename().string(), static_cast<std::uint64_t>(info.st_size),
                               static_cast<std::int64_t>(info.st_mtime), S_ISDIR(info.st_mode)});
        }
        // A folder that does not exist gives an empty list instead of an error.
        if (error && error != std::errc::no_such_file_or_directory) {
            throw StorageError("Cannot list the backup folder", path, error.value());
        }
        return entries;
    }
};

} // namespace

std::unique_ptr<BackupStorage> LocalStorage() { return std::make_unique<Local>(); }

} // namespace provider::backup
