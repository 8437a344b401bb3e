/*
 * Drive maps say which local folder a drive letter stands for. Folder looks a letter up in
 * whatever list Drives returns. InMemoryDriveMap keeps its list sorted by upper-case letter with
 * one entry per letter, and DefaultDriveMap builds its single C: entry on each call. SetDriveMap
 * and CurrentDriveMap share an atomic pointer to the installed map, and a null pointer falls back
 * to the default map.
 */
#include "platform/fs/drive_map.h"

#include "platform/base/system_root.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace platform {

namespace {

// Gives the upper-case letter, or nothing for a character outside A to Z.
std::optional<char> NormalLetter(char letter) {
    if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
    if (letter >= 'A' && letter <= 'Z') return letter;
    return std::nullopt;
}

std::filesystem::path NormalFolder(const std::filesystem::path& folder) {
    auto normal = folder.lexically_normal();
    // lexically_normal keeps a trailing separator as an empty file name ("/a/b/"), and parent_path
    // removes it. A bare root such as "/" has no relative path and stays as it is.
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

DefaultDriveMap defaultMap;
std::atomic<const DriveMap*> installed{nullptr};

} // namespace

std::optional<std::filesystem::path> DriveMap::Folder(char letter) const {
    const auto normal = NormalLetter(letter);
    if (!normal) return std::nullopt;
    for (const Drive& drive : Drives()) {
        if (drive.letter == *normal) return drive.folder;
    }
    return std::nullopt;
}

void InMemoryDriveMap::Map(char letter, const std::filesystem::path& folder) {
    const auto normal = NormalLetter(letter);
    if (!normal) throw std::invalid_argument("a drive letter must be A to Z");
    if (!folder.is_absolute()) throw std::invalid_argument("a drive must map to an absolute folder");
    // Unmapping first keeps one entry per letter. Inserting before the first greater letter keeps
    // the list in letter order.
    Unmap(*normal);
    const auto at = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.letter > *normal; });
    drives_.insert(at, Drive{*normal, NormalFolder(folder)});
}

void InMemoryDriveMap::Unmap(char letter) {
    const auto normal = NormalLetter(letter);
    // A character that is not a letter normalises to nothing and removes nothing.
    std::erase_if(drives_, [&](const Drive& d) { return normal && d.letter == *normal; });
}

std::vector<Drive> InMemoryDriveMap::Drives() const { return drives_; }

std::vector<Drive> DefaultDriveMap::Drives() const { return {Drive{'C', SystemRoot() / "drive_c"}}; }

// The atomic store lets readers on other threads see either the old map or the new one.
void SetDriveMap(const DriveMap* map) { installed.store(map); }

const DriveMap& CurrentDriveMap() {
    const DriveMap* map = installed.load();
    return map ? *map : defaultMap;
}

} // namespace platform
