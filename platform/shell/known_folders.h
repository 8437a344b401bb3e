#pragma once

// Known folders: the user's and the system's standard folders, named by folder identifiers.
//
// Where each one is on this system:
//   Profile         $HOME, else the home folder of the user database
//   Desktop         XDG_DESKTOP_DIR   } from ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, else the
//   Documents       XDG_DOCUMENTS_DIR } environment variable of that name, else ~/Desktop,
//   Downloads       XDG_DOWNLOAD_DIR  } ~/Documents, ~/Downloads
//   RoamingAppData  $XDG_DATA_HOME, else ~/.local/share
//   LocalAppData    $XDG_STATE_HOME, else ~/.local/state (data that stays on this computer)
//   Temp            $TMPDIR, else /tmp
//   ProgramData     <system root>/ProgramData
//   ProgramFiles    <system root>/Program Files
//   ComputerFolder  / (the top of the file system)
// The system root is $TESSARO_ROOT, else $XDG_DATA_HOME/tessaro, else ~/.local/share/tessaro.
// Environment values that are not absolute paths are ignored, as the XDG rules ask.

#include "platform/base/guid.h"

#include <cstdint>
#include <string>

namespace platform {

using KnownFolderId = GUID;

inline constexpr KnownFolderId FOLDERID_Profile = MakeGuid("{5E6C858F-0E22-4760-9AFE-EA3317B67173}");
inline constexpr KnownFolderId FOLDERID_Desktop = MakeGuid("{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}");
inline constexpr KnownFolderId FOLDERID_Documents = MakeGuid("{FDD39AD0-238F-46AF-ADB4-6C85480369C7}");
inline constexpr KnownFolderId FOLDERID_Downloads = MakeGuid("{374DE290-123F-4565-9164-39C4925E467B}");
inline constexpr KnownFolderId FOLDERID_RoamingAppData = MakeGuid("{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}");
inline constexpr KnownFolderId FOLDERID_LocalAppData = MakeGuid("{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}");
inline constexpr KnownFolderId FOLDERID_ProgramData = MakeGuid("{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}");
inline constexpr KnownFolderId FOLDERID_ProgramFiles = MakeGuid("{905E63B6-C1BF-494E-B29C-65B732D3D21A}");
inline constexpr KnownFolderId FOLDERID_ComputerFolder = MakeGuid("{0AC0837C-BBF8-452A-850D-79D08E667CA7}");
/// The temporary folder (an identifier of this system's own).
inline constexpr KnownFolderId FOLDERID_Temp = MakeGuid("{6B1E2F43-0C5D-4C8A-9E21-7A3D5B9F08C4}");

/// Flags of KnownFolderPath.
inline constexpr std::uint32_t KF_FLAG_DONT_VERIFY = 0x00004000;  ///< do not check that it exists
inline constexpr std::uint32_t KF_FLAG_CREATE = 0x00008000;       ///< create it (owner-only) when missing

/// The folder's absolute path, without a trailing "/". Without KF_FLAG_DONT_VERIFY or
/// KF_FLAG_CREATE the folder must exist (ERROR_FILE_NOT_FOUND otherwise). Returns
/// ERROR_SUCCESS, ERROR_INVALID_PARAMETER for an unknown identifier, or the error met.
std::uint32_t KnownFolderPath(const KnownFolderId& id, std::uint32_t flags, std::string& path);


} // namespace platform
