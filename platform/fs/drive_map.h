#pragma once

// The drive map: which local folder each drive letter of a drive path ("C:\...") stands for.
// The console keeps Windows path rules; whoever touches the local file system translates through
// the installed map (drive_path.h).

#include <filesystem>
#include <optional>
#include <vector>

namespace platform {

struct Drive {
    char letter = 'C';               // upper case, 'A' to 'Z'
    std::filesystem::path folder;    // absolute, lexically normal, no trailing separator
};

/// A source of drive mappings. Implementations must be safe to read from any thread.
class DriveMap {
public:
    virtual ~DriveMap() = default;
    /// Every mapped drive, in letter order.
    virtual std::vector<Drive> Drives() const = 0;
    /// The folder of drive `letter` (either case); nothing when that drive is not mapped.
    std::optional<std::filesystem::path> Folder(char letter) const;
};

/// A map held in memory.
class InMemoryDriveMap final : public DriveMap {
public:
    /// Maps `letter` (A-Z, either case) to `folder`, replacing an earlier mapping.
    /// Throws std::invalid_argument for another letter or a folder that is not absolute.
    void Map(char letter, const std::filesystem::path& folder);
    void Unmap(char letter);
    std::vector<Drive> Drives() const override;

private:
    std::vector<Drive> drives_;
};

/// The map used when nothing else is installed: C: is the "drive_c" folder of SystemRoot(),
/// read again on every call (so a changed TESSARO_ROOT takes effect).
class DefaultDriveMap final : public DriveMap {
public:
    std::vector<Drive> Drives() const override;
};

/// Installs the process's drive map (not owned; null restores the default map).
void SetDriveMap(const DriveMap* map);
const DriveMap& CurrentDriveMap();

} // namespace platform
