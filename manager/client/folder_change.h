#pragma once

// Changing a server folder setting (the repositories root, the default backup folder) from a
// page: the provider is asked without creating the folder first, and only when the user agrees
// is it asked again to create it.

#include "manager/client/model.h"
#include "platform/base/presenter.h"

#include <cstdint>
#include <functional>
#include <string>

/// String-table ids of the folder changes.
inline constexpr std::uint32_t IDS_REPOSITORIES_PATH_INVALID = 112;
inline constexpr std::uint32_t IDS_CREATE_REPOSITORIES_ROOT = 123;
inline constexpr std::uint32_t IDS_REPOSITORIES_ROOT_FAILED = 149;
inline constexpr std::uint32_t IDS_CREATE_BACKUP_FOLDER = 221;

/// The troubleshooting page linked from a failed repositories root change.
inline constexpr const char* kRepositoriesRootHelpLink =
    "https://help.tessaro-server.com/kb/repositories-root-troubleshooting";

/// How a folder change ended.
enum class FolderChangeResult {
    Changed,  ///< the server took the folder
    Declined, ///< the folder does not exist and the user chose not to create it; nothing changed
    Invalid,  ///< refused before any provider call; the reason was shown
    Failed,   ///< the provider failed; the failure was shown
};

/// Calls `set(false)`. When it answers kFolderMissing, asks Yes/No with string
/// `questionStringId` and the path as %1 (over `owner`); No gives Declined, Yes calls
/// `set(true)`. Any other answer gives Changed. A forced call that still answers kFolderMissing
/// raises SimpleException "Unexpected method return value (1)."; failures of `set` propagate.
FolderChangeResult ChangeFolder(platform::WindowHandle owner, const std::string& path, std::uint32_t questionStringId,
                                const std::function<std::uint32_t(bool force)>& set);

/// The repositories root: the path is trimmed of blanks at both ends; an empty one shows the
/// warning string 112 and gives Invalid without a provider call. Otherwise ChangeFolder with
/// SetRepositoriesRoot(path, adjust, force) and string 123. A failure is shown as an error task
/// dialog whose content is string 149 with the failure's message and kRepositoriesRootHelpLink
/// (the link opens in the browser) and gives Failed.
FolderChangeResult ChangeRepositoriesRoot(platform::WindowHandle owner, CModel& model, const std::string& path,
                                          bool adjust);

/// The default backup folder: ChangeFolder with SetDefaultBackupDir(path, force, skipCheck) and
/// string 221. Failures propagate: the caller presents them.
FolderChangeResult ChangeDefaultBackupDir(platform::WindowHandle owner, CModel& model, const std::string& path,
                                          bool skipCheck);
