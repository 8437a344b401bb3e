#pragma once

// Desktop hand-offs (default handler, log viewer, terminals, settings), known folders and paths.
// Launches never wait for the program they start.

#include "platform/shell/known_folders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Opens an address, file or folder with the desktop's default handler (see
/// platform::OpenWithDefaultHandler). Returns whether the handler was started; never raises.
bool OpenWithShell(std::string_view target);

/// Shows the server's log `logName` (empty: all logs) of `computer` (empty: this computer): the
/// log's folder or file under <system root>/logs opened with the default handler. Logs of
/// another computer cannot be shown here. Returns whether a viewer was started; never raises.
bool OpenEventViewer(std::string_view computer, std::string_view logName);

/// Opens a system settings item ("Microsoft.WindowsFirewall": the firewall settings tool).
/// Raises ComException "Cannot open control panel" when the item is unknown (E_INVALIDARG),
/// no tool for it is installed (ERROR_FILE_NOT_FOUND) or it cannot be started.
void OpenControlPanelItem(std::string_view canonicalName, std::string_view page = {});

/// Opens a terminal with an interactive shell set up for the server's tools by sourcing the
/// POSIX shell script `setupScript`, in `workingFolder` (empty: the console's), with the given
/// environment (none: the console's). Raises Win32Exception "Cannot find a terminal emulator"
/// (ERROR_FILE_NOT_FOUND) when none is installed, "Cannot create process '%s'" with the
/// terminal when it cannot be started.
void OpenToolsShell(const std::string& setupScript, const std::string& workingFolder,
                    const std::optional<std::vector<std::string>>& environment = std::nullopt);

/// The folder's path (flags KF_FLAG_DONT_VERIFY, KF_FLAG_CREATE; see platform/shell/known_folders.h).
/// Raises ComException "Cannot get known folder path".
std::string KnownFolderPath(const platform::KnownFolderId& folder, std::uint32_t flags);

/// The byte index in `path` where its file name begins: after the last "\", "/" or ":" that is
/// followed by something other than a separator (so "C:\dir\" gives the index of "dir\").
std::size_t FileNameOffset(std::string_view path);
