/*
 * Wraps the platform launchers and the known-folder lookup in the console's error conventions. The
 * two viewer helpers return only whether the launch succeeded; the others turn a nonzero Win32
 * code into a ComException or Win32Exception with a fixed text. FileNameOffset is a pure scan over
 * a path string.
 */
#include "manager/client/shell_helpers.h"

#include "manager/client/exception.h"

#include "platform/base/win32_error.h"
#include "platform/shell/launcher.h"

bool OpenWithShell(std::string_view target) { return platform::OpenWithDefaultHandler(target) == ERROR_SUCCESS; }

bool OpenEventViewer(std::string_view computer, std::string_view logName) {
    return platform::OpenLogViewer(computer, logName) == ERROR_SUCCESS;
}

void OpenControlPanelItem(std::string_view canonicalName, std::string_view page) {
    const auto error = platform::OpenSettingsItem(canonicalName, page);
    if (error == ERROR_INVALID_PARAMETER) throw ComException(E_INVALIDARG, nullptr, "Cannot open control panel");
    if (error != ERROR_SUCCESS) throw ComException(HResultFromWin32(error), nullptr, "Cannot open control panel");
}

void OpenToolsShell(const std::string& setupScript, const std::string& workingFolder,
                    const std::optional<std::vector<std::string>>& environment) {
    // The terminal is looked up first, so its absence gets its own message and a later launch
    // failure can name the terminal.
    const std::string terminal = platform::FindTerminal();
    if (terminal.empty()) throw Win32Exception(ERROR_FILE_NOT_FOUND, "Cannot find a terminal emulator");
    const auto error = platform::OpenToolsShell(setupScript, workingFolder, environment);
    if (error != ERROR_SUCCESS) throw Win32Exception(error, "Cannot create process '%s'", terminal.c_str());
}

std::string KnownFolderPath(const platform::KnownFolderId& folder, std::uint32_t flags) {
    std::string path;
    const auto error = platform::KnownFolderPath(folder, flags, path);
    if (error != ERROR_SUCCESS) throw ComException(HResultFromWin32(error), nullptr, "Cannot get known folder path");
    return path;
}

std::size_t FileNameOffset(std::string_view path) {
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    std::size_t offset = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A separator or colon counts only when a non-separator follows it, so trailing separators
        // don't move the offset. For "C:\dir\", the colon at 1 is followed by a backslash and is
        // ignored, the backslash at 2 sets 3, and the final backslash at 6 is the last character;
        // the result is 3. A path with no separator gives 0.
        if ((isSeparator(path[i]) || path[i] == ':') && i + 1 < path.size() && !isSeparator(path[i + 1]))
            offset = i + 1;
    }
    return offset;
}
