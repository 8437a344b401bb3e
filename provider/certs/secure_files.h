#pragma once

// Owner-only folders and files written so that readers see either the old or the new content.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace provider::certs {

/// Creates `folder` and its parents as needed and sets it to 0700. Throws
/// ProviderError(WBEM_E_FAILED) naming the folder.
void EnsurePrivateFolder(const std::filesystem::path& folder);

/// A file content written beside its target and not yet visible there. Commit renames it into
/// place; destroying an uncommitted one removes the temporary file, so several files can be
/// prepared first and committed together.
class PreparedFile {
public:
    /// Writes and syncs a temporary file with `mode` in the target's folder. Throws
    /// ProviderError(WBEM_E_FAILED) naming the target.
    PreparedFile(std::filesystem::path target, std::string_view content, mode_t mode);
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    /// Replaces the target. Throws ProviderError(WBEM_E_FAILED) naming the target.
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

/// Writes `content` to `target` atomically with `mode` (see PreparedFile).
void WriteFileAtomically(const std::filesystem::path& target, std::string_view content, mode_t mode);

/// The file's content, or nothing when it does not exist. Throws ProviderError(WBEM_E_FAILED)
/// when it exists but cannot be read.
std::optional<std::string> ReadFileIfExists(const std::filesystem::path& file);

/// Removes the file when it exists. Throws ProviderError(WBEM_E_FAILED) when that fails.
void RemoveFile(const std::filesystem::path& file);

} // namespace provider::certs
