/*
 * Turns a console drive path into a local path in three steps: refuse any "." or ".." component
 * between backslashes or slashes, require a parsed drive path with at least one component, and map
 * it through the current drive map.
 */
#include "provider/handlers/console_paths.h"

#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"

#include <algorithm>
#include <string_view>

namespace provider {

std::optional<std::filesystem::path> LocalPathOfDrivePath(const std::string& text) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\\/", start), text.size());
        const std::string_view part(text.data() + start, end - start);
        if (part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    const auto parsed = platform::ParseDrivePath(text);
    if (!parsed || parsed->components.empty()) return std::nullopt;
    return platform::ToLocalPath(platform::CurrentDriveMap(), text);
}

} // namespace provider
