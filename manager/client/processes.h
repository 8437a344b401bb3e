#pragma once

// Starting programs and splitting command lines. Failures raise the exception family of
// exception.h.

#include "platform/accounts/sid.h"
#include "platform/shell/process.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How a program is started besides its name and arguments.
struct ProcessStartup {
    /// "NAME=value" entries (for example from EnvironmentBlock); none: the console's environment.
    std::optional<std::vector<std::string>> environment;
    /// Empty: the console's current folder.
    std::string workingFolder;
    platform::StdinMode input = platform::StdinMode::Inherit;
    platform::OutputMode output = platform::OutputMode::Inherit;
    /// A session of its own, independent of the console's terminal.
    bool detached = false;
};

/// Starts a program. `application` is the program (a path, or a name searched in PATH); when it
/// is empty the first of `arguments` names it. `arguments` is the whole argument vector, the
/// program's own name first; when empty it is just the application. The caller owns the
/// returned process (waiting for it is optional; see ChildProcess).
/// Raises Win32Exception "Cannot create process '%s'" with the application, or "Cannot create
/// process" when none was given.
platform::ChildProcess StartProcess(const std::string& application, const std::vector<std::string>& arguments,
                                    const ProcessStartup& startup = {});

/// A new environment for a program started for `user` (a Unix user identifier): with `inherit`
/// the console's environment, without it only the session's variables, and the user's HOME,
/// USER, LOGNAME, SHELL and PATH either way (see platform::UserEnvironment).
/// Raises Win32Exception "Cannot retrieve environment variables".
std::vector<std::string> EnvironmentBlock(const platform::Sid& user, bool inherit);
/// The same for the console's effective user.
std::vector<std::string> EnvironmentBlock(bool inherit);

/// The arguments of a command line by the console's splitting rules (platform/shell/command_line.h);
/// the first is the program. Raises Win32Exception "Cannot parse command line".
std::vector<std::string> ParseCommandLine(std::string_view text);
