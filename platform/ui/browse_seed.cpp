/*
 * Walks a drive path up toward its root until the file system finds an item, gathering the
 * components it cut off as the proposed name.
 */
#include "platform/ui/browse_seed.h"

#include "platform/fs/drive_path.h"

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

HRESULT SeedFromPath(const DriveMap& map, std::string_view path, const std::filesystem::path& defaultFolder,
                     BrowseSeed& seed) {
    std::string working(path);
    std::string remainder;
    while (true) {
        const PathLookup lookup = LookupDrivePath(map, working);
        switch (lookup.status) {
        case PathLookup::Status::Failed: return lookup.error;
        // Text that the map cannot read as a drive path proposes the original text, not the
        // trimmed working copy.
        case PathLookup::Status::NotAPath: seed = {defaultFolder, std::string(path)}; return S_OK;
        case PathLookup::Status::Found:
            if (lookup.isFolder) {
                seed = {lookup.local, remainder};
            } else {
                // A found file proposes its own name ahead of the missing rest. For example,
                // C:\a\f.txt with no rest gives folder C:\a and name "f.txt".
                seed = {lookup.local.parent_path(), JoinWindowsPath(lookup.local.filename().string(), remainder)};
            }
            return S_OK;
        case PathLookup::Status::NotFound: break;
        }
        while (working.size() > 3 && IsSeparator(working.back())) working.pop_back();
        const std::size_t separator = working.find_last_of("\\/");
        // When nothing is left to cut, the whole original text goes to the default folder. For
        // example, "C:\" has its last separator at index 2, and 2+1 >= 3.
        if (separator == std::string::npos || separator + 1 >= working.size()) {
            seed = {defaultFolder, std::string(path)};
            return S_OK;
        }
        // For example, "C:\have\x\y" moves "y" and then "x\y" into the remainder while working
        // shrinks to "C:\have".
        remainder = JoinWindowsPath(working.substr(separator + 1), remainder);
        working.erase(separator);
    }
}

} // namespace platform
