/*
 * Opens a terminal whose shell first sources the installation's variables script, then runs $SHELL
 * (or /bin/sh) interactively, with the install folder first on PATH. StartServerShell chooses the
 * environment and the starting folder: the console's own environment for the command prompt, or a
 * freshly built user environment for the server shell. RunServerShellCommand maps the two command
 * ids onto it and reads the repositories root only for a local server.
 */
#include "manager/snapin/server_shell.h"

#include "manager/client/exception.h"
#include "manager/snapin/root_commands.h"
#include "platform/base/win32_error.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/drive_path.h"
#include "platform/shell/environment.h"
#include "platform/shell/launcher.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> environment;
    // Copies environ entry by entry; a null environ gives an empty list.
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    return environment;
}

/// Puts `folder` in front of the PATH entry (adding one when there is none).
void PrependToPath(std::vector<std::string>& environment, const std::string& folder) {
    if (folder.empty()) return;
    for (std::string& entry : environment) {
        if (entry.rfind("PATH=", 0) == 0) {
            // Example: "PATH=/usr/bin" with folder /opt/t becomes "PATH=/opt/t:/usr/bin", while a
            // bare "PATH=" becomes "PATH=/opt/t" with no trailing colon.
            entry = "PATH=" + folder + (entry.size() > 5 ? ":" + entry.substr(5) : std::string());
            return;
        }
    }
    // Only the first PATH entry is changed; when there is none, a default search list is appended
    // after the folder.
    environment.push_back("PATH=" + folder + ":/usr/local/bin:/usr/bin:/bin");
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // Without HOME, the shell starts in the root folder.
    return home ? home : "/";
}

} // namespace

void StartServerShell(CModel& model, const std::string& repositoriesRoot, bool commandPrompt) {
    const std::string installDir = model.GetLocalSettings().GetInstallDir();
    std::vector<std::string> environment;
    std::string folder;
    if (commandPrompt) {
        environment = CurrentEnvironment();
        folder = HomeFolder();
        // Only a local server (empty server name) lets the prompt start in the repositories root;
        // a remote server keeps the home folder.
        if (model.GetServerName().empty() && !repositoriesRoot.empty()) {
            // The server names its folders by drive; the shell needs the folder behind it.
            if (std::optional<std::filesystem::path> local =
                    platform::ToLocalPath(platform::CurrentDriveMap(), repositoriesRoot))
                folder = local->string();
            else if (repositoriesRoot.front() == '/')
                folder = repositoriesRoot;
        }
    } else {
        // A fresh environment of the user, not the console's.
        const std::uint32_t error = platform::UserEnvironment(getuid(), false, environment);
        // The server shell has no fallback to the console's environment; a failure is raised with
        // the system error code.
        if (error != ERROR_SUCCESS) throw Win32Exception(error, "Cannot build the environment of the current user");
        folder = HomeFolder();
    }
    PrependToPath(environment, installDir);
    // An empty install folder gives an empty script argument, which the startup line's -n test
    // skips.
    const std::string script = installDir.empty() ? std::string() : installDir + "/tsrovars.sh";
    // The script's path travels as a positional parameter, never as shell text.
    static const char* const kStartup =
        "if [ -n \"$1\" ] && [ -r \"$1\" ]; then . \"$1\"; fi; exec \"${SHELL:-/bin/sh}\" -i";
    // The argument after the -c text becomes $0 and the script path becomes $1, which the startup
    // line sources only when it is readable.
    platform::TerminalRequest request{{"/bin/sh", "-c", kStartup, "tessaro-shell", script}, environment, folder};
    const std::uint32_t error = platform::OpenTerminal(request);
    // A missing terminal program gets its own message; any other launch error is raised with a
    // general one.
    if (error == ERROR_FILE_NOT_FOUND)
        throw Win32Exception(error, "No terminal program is installed (set TESSARO_TERMINAL to one)");
    if (error != ERROR_SUCCESS) throw Win32Exception(error, "Cannot start a terminal");
}

bool RunServerShellCommand(CModel& model, std::int32_t commandId) {
    if (commandId == root_commands::kStartPowerShell) {
        // The server shell ignores the repositories root, so none is read for it.
        StartServerShell(model, {}, false);
        return true;
    }
    if (commandId != root_commands::kStartCommandPrompt) return false;
    // Settings are read from the server only for a local server; for a remote one the root stays
    // empty and the prompt opens in the home folder.
    const std::string repositoriesRoot = model.GetServerName().empty() ? model.GetServerSettings().repositoriesRoot : "";
    StartServerShell(model, repositoriesRoot, true);
    return true;
}
