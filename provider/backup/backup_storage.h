#pragma once

// Where backup files live: a folder the server reaches locally (a drive path of the drive map,
// already translated to a local path) or a share of another computer (\\host\share\path) reached
// over SMB with a credential or the provider's own identity. The backup engine and the job
// service read and write backup files only through this interface, so both kinds of folder
// behave the same. Every operation throws ProviderError (provider/core/provider_error.h) with a
// clear message on failure; nothing is left half-written by a failed Create (the file is written
// under a temporary name and renamed into place by Commit).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace provider::backup {

/// A user name and password for a remote share; kept in memory only.
struct StorageCredential {
    std::string userName;
    std::string password;
};

/// A file being written. Bytes go to a temporary file beside the target; Commit makes it the
/// target atomically; destroying an uncommitted writer removes the temporary file.
class BackupWriter {
public:
    virtual ~BackupWriter() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
    /// Flushes, syncs and renames the temporary file to the target name.
    virtual void Commit() = 0;
};

/// A file being read from its start.
class BackupReader {
public:
    virtual ~BackupReader() = default;
    /// Reads up to `size` bytes; 0 at the end of the file.
    virtual std::size_t Read(void* data, std::size_t size) = 0;
    /// The file's size in bytes.
    virtual std::uint64_t Size() const = 0;
};

/// One file of a folder.
struct StorageEntry {
    std::string name;
    std::uint64_t size = 0;
    /// Seconds since the epoch.
    std::int64_t modified = 0;
    bool folder = false;
};

class BackupStorage {
public:
    virtual ~BackupStorage() = default;
    /// Creates `path` (and missing parent folders) for writing; an existing file is replaced
    /// only when the writer commits.
    virtual std::unique_ptr<BackupWriter> Create(const std::string& path) = 0;
    virtual std::unique_ptr<BackupReader> Open(const std::string& path) = 0;
    virtual void Remove(const std::string& path) = 0;
    /// The entries of folder `path`; empty when the folder does not exist.
    virtual std::vector<StorageEntry> List(const std::string& path) = 0;
};

/// Local folders: `path` is a local absolute path.
std::unique_ptr<BackupStorage> LocalStorage();

/// A share of another computer: `path` is "\\host\share\folder\file" (also "//host/share/...").
/// Without a credential the provider's own identity is used.
std::unique_ptr<BackupStorage> SmbStorage(std::optional<StorageCredential> credential);

/// True for "\\host\share..." and "//host/share..." paths.
bool IsNetworkPath(const std::string& path);

} // namespace provider::backup
