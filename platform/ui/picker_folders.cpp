/*
 * Chooses a picker's start folder: the first mapped drive for the Computer folder, else the known
 * folder's path, else the home folder.
 */
#include "platform/ui/picker_folders.h"

#include "platform/base/win32_error.h"

#include <QDir>

namespace platform {

std::filesystem::path PickerStartFolder(const GUID& id, const DriveMap& map) {
    if (id == FOLDERID_ComputerFolder) {
        const auto drives = map.Drives();
        if (!drives.empty()) return drives.front().folder;
    }
    std::string path;
    // A successful lookup that yields an empty path also falls back to the home folder.
    if (KnownFolderPath(id, KF_FLAG_DONT_VERIFY, path) == ERROR_SUCCESS && !path.empty()) return path;
    return QDir::homePath().toStdString();
}

} // namespace platform
