#pragma once

// Where a picker opens for a path that may not exist: the nearest existing folder, with the
// missing rest proposed as the name.

#include "platform/base/hresult.h"
#include "platform/fs/drive_map.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

struct BrowseSeed {
    std::filesystem::path folder; // the local folder the picker opens in
    std::string name;             // the text proposed in the name box (drive-path form)
};

/// Seeds a picker from the drive path `path`:
/// - an existing folder: that folder, no name; an existing file: its folder and its name;
/// - a path that does not exist: its last component is cut off and put in front of the name
///   (joined by "\") until an existing item is found, so "C:\have\x\y" gives C:\have and "x\y";
/// - a text that is not a drive path, or a path with nothing left to cut: `defaultFolder` with
///   the whole text as the name.
/// Fails (and leaves `seed` alone) only when the file system refuses a lookup.
HRESULT SeedFromPath(const DriveMap& map, std::string_view path, const std::filesystem::path& defaultFolder,
                     BrowseSeed& seed);

} // namespace platform
