#pragma once

// The last folder of each kind of picker, keyed by the picker's client identifier, kept for the
// user across runs.

#include "platform/base/guid.h"

#include <filesystem>
#include <optional>

namespace platform {

class FolderMemory {
public:
    virtual ~FolderMemory() = default;
    /// The folder a picker of kind `clientId` was last left in; nothing when none is known.
    virtual std::optional<std::filesystem::path> LastFolder(const GUID& clientId) const = 0;
    virtual void Remember(const GUID& clientId, const std::filesystem::path& folder) = 0;
};

/// Kept in "tessaro/pickers.ini" under the user's configuration folder ($XDG_CONFIG_HOME, else
/// ~/.config), read again on every call. A remembered folder that no longer exists is not answered.
class FileFolderMemory final : public FolderMemory {
public:
    std::optional<std::filesystem::path> LastFolder(const GUID& clientId) const override;
    void Remember(const GUID& clientId, const std::filesystem::path& folder) override;
};

/// Installs the process's memory (not owned; null restores the file-backed one).
void SetFolderMemory(FolderMemory* memory);
FolderMemory& CurrentFolderMemory();

} // namespace platform
