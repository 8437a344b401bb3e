#pragma once

// Drive paths ("C:\folder\file", "C:/folder") and their local counterparts under the drive map.
// Paths are UTF-8. Drive letters compare without regard to case; the components of the local
// file system keep their case.

#include "platform/base/hresult.h"
#include "platform/fs/drive_map.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The longest drive path text accepted.
inline constexpr std::size_t kMaxDrivePathLength = 32767;

struct DrivePath {
    char drive = 'C';                    // upper case
    std::vector<std::string> components; // without "." and ".."; empty for the drive's root
};

/// Parses "X:", "X:\a\b" or "X:/a/b" (mixed separators, repeated separators and a trailing one
/// allowed). "." is dropped and ".." removes the component before it but never climbs above the
/// drive's root. Nothing for relative and network paths, components holding control characters
/// or any of < > : " | ? *, and texts longer than kMaxDrivePathLength.
std::optional<DrivePath> ParseDrivePath(std::string_view text);

/// "C:\a\b", or "C:\" for a drive's root.
std::string FormatDrivePath(const DrivePath& path);

/// True for a text of the network form "\\server\..." (two backslashes and a server name).
bool IsNetworkPath(std::string_view text);

/// Joins two parts with exactly one "\" between them when both are non-empty (separators at the
/// end of `first` and the start of `second` are folded into it); otherwise the non-empty part.
std::string JoinWindowsPath(std::string_view first, std::string_view second);

/// The local path of a drive path; nothing when the text is not a drive path or its drive is not
/// mapped. The result never leaves the drive's folder (see ParseDrivePath).
std::optional<std::filesystem::path> ToLocalPath(const DriveMap& map, std::string_view drivePath);

/// The drive path of an absolute local path inside a mapped drive's folder (the drive with the
/// longest matching folder wins); nothing for a path outside every drive or holding a name a
/// drive path cannot carry. A "\" inside a local name reads as a separator of the drive path.
std::optional<std::string> ToDrivePath(const DriveMap& map, const std::filesystem::path& local);

/// What a drive path names on the local file system.
struct PathLookup {
    enum class Status {
        Found,    // `local` exists; `isFolder` tells whether it is a folder
        NotFound, // a well-formed path that names nothing (or an unmapped drive)
        NotAPath, // the text is not a drive path (relative text, network path, bad characters)
        Failed,   // the file system refused the lookup; `error` holds why
    };
    Status status = Status::NotAPath;
    std::filesystem::path local;
    bool isFolder = false;
    HRESULT error = S_OK;
};

PathLookup LookupDrivePath(const DriveMap& map, std::string_view text);

} // namespace platform
