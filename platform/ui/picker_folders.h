#pragma once

// Where a picker starts for a known folder.

#include "platform/base/guid.h"
#include "platform/fs/drive_map.h"
#include "platform/shell/known_folders.h"

#include <filesystem>

namespace platform {

/// The local folder a picker opens for the known folder `id`: the Computer folder is the folder
/// of the first mapped drive (the pickers choose drive paths); any other folder is where
/// KnownFolderPath puts it (not checked for existence), or the home folder when it has no place.
std::filesystem::path PickerStartFolder(const GUID& id, const DriveMap& map);

} // namespace platform
