/*
 * Converts between Windows-style drive paths and local paths through a DriveMap. ParseDrivePath is
 * the single validator: it splits on either separator, resolves "." and ".." without leaving the
 * drive's root, and rejects reserved characters. FormatDrivePath writes the result back with
 * backslashes. ToLocalPath appends the parsed components to the drive's folder, and ToDrivePath
 * goes the other way, choosing the deepest matching folder. LookupDrivePath combines parsing,
 * mapping and stat into a PathLookup status.
 */
#include "platform/fs/drive_path.h"

#include "platform/base/win32_error.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsValidComponent(std::string_view name) {
    for (const char c : name) {
        // Rejects C0 control characters and DEL; bytes of 128 and above (UTF-8) pass.
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
    }
    return true;
}

} // namespace

std::optional<DrivePath> ParseDrivePath(std::string_view text) {
    if (text.size() < 2 || text.size() > kMaxDrivePathLength) return std::nullopt;
    if (!IsDriveLetter(text[0]) || text[1] != ':') return std::nullopt;
    // A drive-relative text such as "C:foo" is rejected, since the third character must be a
    // separator.
    if (text.size() > 2 && !IsSeparator(text[2])) return std::nullopt;
    DrivePath path;
    path.drive = Upper(text[0]);
    std::size_t pos = 2;
    while (pos < text.size()) {
        while (pos < text.size() && IsSeparator(text[pos])) ++pos;
        std::size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        const std::string_view name = text.substr(pos, end - pos);
        pos = end;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // A ".." at the root is dropped, so "C:\..\a" parses to drive C with the single
            // component "a".
            if (!path.components.empty()) path.components.pop_back();
            continue;
        }
        if (!IsValidComponent(name)) return std::nullopt;
        path.components.emplace_back(name);
    }
    return path;
}

std::string FormatDrivePath(const DrivePath& path) {
    std::string text{path.drive, ':', '\\'};
    for (std::size_t i = 0; i < path.components.size(); ++i) {
        if (i) text += '\\';
        text += path.components[i];
    }
    return text;
}

bool IsNetworkPath(std::string_view text) {
    return text.size() > 2 && text[0] == '\\' && text[1] == '\\' && !IsSeparator(text[2]);
}

std::string JoinWindowsPath(std::string_view first, std::string_view second) {
    while (!first.empty() && IsSeparator(first.back())) first.remove_suffix(1);
    while (!second.empty() && IsSeparator(second.front())) second.remove_prefix(1);
    if (first.empty()) return std::string(second);
    if (second.empty()) return std::string(first);
    std::string joined(first);
    joined += '\\';
    joined += second;
    return joined;
}

std::optional<std::filesystem::path> ToLocalPath(const DriveMap& map, std::string_view drivePath) {
    const auto parsed = ParseDrivePath(drivePath);
    if (!parsed) return std::nullopt;
    auto folder = map.Folder(parsed->drive);
    if (!folder) return std::nullopt;
    // Components hold no separators and no "..", so appending them stays under the drive's folder.
    for (const std::string& name : parsed->components) *folder /= name;
    return folder;
}

std::optional<std::string> ToDrivePath(const DriveMap& map, const std::filesystem::path& local) {
    if (!local.is_absolute()) return std::nullopt;
    const auto normal = local.lexically_normal();
    std::optional<DrivePath> best;
    std::size_t bestDepth = 0;
    for (const Drive& drive : map.Drives()) {
        const auto relative = normal.lexically_relative(drive.folder);
        // An empty relative path means the paths share no root, and a leading ".." means the path
        // lies outside the folder. The folder itself gives ".", which the loop below skips,
        // yielding the drive's root.
        if (relative.empty() || *relative.begin() == "..") continue;
        // Depth is the number of path elements in the folder. Only a strictly deeper folder
        // replaces the current best, so with C: at /r and D: at /r/d, the path /r/d/x becomes
        // "D:\x". On a tie the drive listed first keeps the match.
        const std::size_t depth = static_cast<std::size_t>(std::distance(drive.folder.begin(), drive.folder.end()));
        if (best && depth <= bestDepth) continue;
        DrivePath candidate{drive.letter, {}};
        bool valid = true;
        for (const auto& part : relative) {
            const std::string name = part.string();
            if (name.empty() || name == ".") continue;
            // A "\" inside a local name stands for further levels of the drive path.
            std::size_t start = 0;
            // The "<=" bound lets the loop run once past the last backslash so the final piece is
            // read; "a\b" yields "a" and then "b".
            while (start <= name.size()) {
                const std::size_t end = std::min(name.find('\\', start), name.size());
                const std::string piece = name.substr(start, end - start);
                // A ".." hidden in a local name is refused rather than resolved, since it would
                // climb within the drive path.
                if (piece == "..") valid = false;
                else if (!piece.empty() && piece != ".") {
                    if (!IsValidComponent(piece)) valid = false;
                    candidate.components.push_back(piece);
                }
                start = end + 1;
            }
        }
        if (!valid) continue;
        best = std::move(candidate);
        bestDepth = depth;
    }
    if (!best) return std::nullopt;
    const std::string text = FormatDrivePath(*best);
    // Keeps the result within the length ParseDrivePath accepts.
    if (text.size() > kMaxDrivePathLength) return std::nullopt;
    return text;
}

PathLookup LookupDrivePath(const DriveMap& map, std::string_view text) {
    PathLookup lookup;
    const auto parsed = ParseDrivePath(text);
    // The status stays at its default, NotAPath.
    if (!parsed) return lookup;
    const auto local = ToLocalPath(map, text);
    // Only an unmapped drive can fail here, because the text already parsed; it is reported as
    // NotFound.
    if (!local) {
        lookup.status = PathLookup::Status::NotFound;
        return lookup;
    }
    lookup.local = *local;
    struct stat info {};
    if (::stat(local->c_str(), &info) == 0) {
        lookup.status = PathLookup::Status::Found;
        lookup.isFolder = S_ISDIR(info.st_mode);
        return lookup;
    }
    const int error = errno;
    // ENOTDIR arises when a file stands where the path needs a folder; like ENOENT, it means the
    // path names nothing.
    if (error == ENOENT || error == ENOTDIR) {
        lookup.status = PathLookup::Status::NotFound;
        return lookup;
    }
    lookup.status = PathLookup::Status::Failed;
    // Any other errno is turned into a Win32 code and then into an HRESULT.
    lookup.error = HResultFromWin32(Win32ErrorFromErrno(error));
    return lookup;
}

} // namespace platform
