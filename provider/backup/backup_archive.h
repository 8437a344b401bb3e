#pragma once

// The inner layer of a backup file: a zstd-compressed tar archive (libarchive) written to a
// SealedWriter and read back from a SealedReader. Every file entry's SHA-256 is recorded and
// written last as "checksums.json"; reading checks each entry against it when the archive ends.

#include "provider/backup/sealed_stream.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct archive;
struct archive_entry;

namespace provider::backup {

inline constexpr char kChecksumsEntry[] = "checksums.json";

class ArchiveWriter {
public:
    explicit ArchiveWriter(SealedWriter& out);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void AddText(const std::string& name, const std::string& text);
    /// The file at `file` (the provider's own, not followed if a link) as `name`.
    void AddFile(const std::string& name, const std::filesystem::path& file);
    /// Everything below `folder` as "<prefix>/<relative path>": folders and regular files;
    /// links and special files are left out. `tick` is called after every file and may throw.
    void AddTree(const std::string& prefix, const std::filesystem::path& folder, const std::function<void()>& tick);
    /// Writes the checksums and closes the archive.
    void Finish();

private:
    void Header(const std::string& name, bool folder, std::int64_t size, unsigned mode);
    void Data(const void* data, std::size_t size);
    void Fail(const std::string& what);

public:
    struct Client;

private:
    archive* archive_ = nullptr;
    std::unique_ptr<Client> client_;
    std::map<std::string, std::string> checksums_;
};

class ArchiveReader {
public:
    ArchiveReader(SealedReader& in, std::string name);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    struct Entry {
        std::string name;
        bool folder = false;
        std::int64_t size = 0;
        unsigned mode = 0;
    };
    /// The next entry, or nothing at the end of the archive (after the checksums matched).
    std::optional<Entry> Next();
    /// The current entry's data, at most `limit` bytes (more is damage).
    std::string ReadText(std::size_t limit);
    /// Up to `size` bytes of the current entry's data; 0 at its end.
    std::size_t Read(void* data, std::size_t size);
    /// Writes the current entry below `target` (a folder of the provider's own) at `relative`,
    /// which must have been checked; folders are created as needed.
    void ExtractTo(const std::filesystem::path& target, const std::string& relative, const Entry& entry);

private:
    void FinishEntry();
    [[noreturn]] void Damaged(const std::string& details);

    SealedReader& in_;
    std::string name_;
    archive* archive_ = nullptr;
    std::optional<std::string> current_;
    struct Client;
    std::unique_ptr<Client> client_;
    std::unique_ptr<Sha256> sha_;
    std::map<std::string, std::string> seen_;
    std::optional<std::map<std::string, std::string>> expected_;
};

/// A relative path inside an archive ("a/b"): no empty, "." or ".." segments, no leading "/",
/// no control characters.
bool IsSafeRelativePath(const std::string& path);

} // namespace provider::backup
