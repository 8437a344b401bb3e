#pragma once

// Handing things to the desktop: opening documents, folders and addresses with their default
// handler, terminals, the server's logs and the firewall settings. Every launch is detached:
// the caller never waits for the program, and no shell interprets the names passed on.

#include "platform/shell/process.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Opens a file, folder or address with the desktop's default handler: the program named by
/// TESSARO_OPENER when set (a path or a name searched in PATH), else xdg-open, given the target
/// as its single argument. A relative target starting with "-" is passed as "./target" so that
/// it cannot be taken for an option. Returns ERROR_SUCCESS once the opener is started,
/// ERROR_INVALID_PARAMETER for an empty target or one holding control characters,
/// ERROR_FILE_NOT_FOUND when the opener is not installed, or the error met starting it.
std::uint32_t OpenWithDefaultHandler(std::string_view target, ChildProcess* started = nullptr);

struct TerminalRequest {
    /// The program to run in the terminal and its arguments; empty runs the user's shell.
    std::vector<std::string> command;
    /// "NAME=value" entries; none means the caller's environment.
    std::optional<std::vector<std::string>> environment;
    /// Empty means the caller's current folder.
    std::string workingFolder;
};

/// The terminal emulator used: the program named by TESSARO_TERMINAL when set (it must accept
/// "-e program arguments..."), else the first installed of x-terminal-emulator, gnome-terminal,
/// konsole, xfce4-terminal, mate-terminal, terminator, alacritty, kitty, foot, urxvt and xterm.
/// Empty when none is installed.
std::string FindTerminal();

/// Opens a terminal window. ERROR_FILE_NOT_FOUND when no terminal emulator is installed.
std::uint32_t OpenTerminal(const TerminalRequest& request, ChildProcess* started = nullptr);

/// Opens a terminal with an interactive shell (the SHELL of the environment, else /bin/sh) in
/// which the server's tools are set up: the POSIX shell script `setupScript` is sourced first
/// (a script that cannot be read is reported in the terminal, and the shell still starts).
std::uint32_t OpenToolsShell(const std::string& setupScript, const std::string& workingFolder,
                             const std::optional<std::vector<std::string>>& environment,
                             ChildProcess* started = nullptr);

/// Shows the server's log `logName` on `computer` (empty or a name of this computer: local).
/// The server keeps its logs under <system root>/logs: the folder <logName> when it exists,
/// else the file <logName>.log, else the logs folder itself is opened with the default handler.
/// An empty log name opens the logs folder. Returns ERROR_NOT_SUPPORTED for another computer,
/// ERROR_INVALID_PARAMETER for a log name holding "/", control characters, or being "." or "..",
/// ERROR_PATH_NOT_FOUND when there is no logs folder, or the error of OpenWithDefaultHandler.
std::uint32_t OpenLogViewer(std::string_view computer, std::string_view logName, ChildProcess* started = nullptr);

/// Opens a system settings item by its canonical name. "Microsoft.WindowsFirewall" is the
/// firewall settings: the first installed of firewall-config and gufw. Returns
/// ERROR_INVALID_PARAMETER for another name, ERROR_FILE_NOT_FOUND when no tool is installed.
std::uint32_t OpenSettingsItem(std::string_view canonicalName, std::string_view page, ChildProcess* started = nullptr);

} // namespace platform
