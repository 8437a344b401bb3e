#pragma once

// Running Debian's Apache httpd (/usr/sbin/apache2) on a configuration file of ours.

#include "platform/shell/process.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace provider {

inline constexpr char kApacheProgram[] = "/usr/sbin/apache2";

struct HttpdCommandResult {
    int status = -1;       // exit status, -1 when it could not be run
    std::string output;    // standard output and error together
};

/// `apache2 -t -f config`: status 0 when httpd accepts the configuration.
HttpdCommandResult TestHttpdConfig(const std::filesystem::path& config);

/// `apache2 -f config -k action` for graceful, graceful-stop and stop (signals the process the
/// configuration's pid file names).
HttpdCommandResult SignalHttpd(const std::filesystem::path& config, const std::string& action);

/// Starts `apache2 -f config -k start -DFOREGROUND` in a session of its own: the child is the
/// server's main process and keeps running when the provider ends. What it writes before its
/// error log is open (bind failures among it) is appended to `startLog`. ERROR_SUCCESS or the
/// Win32 error of the start.
std::uint32_t SpawnHttpd(const std::filesystem::path& config, const std::filesystem::path& startLog,
                         platform::ChildProcess& child);

/// The pid in `pidFile` when that process is alive and runs a program whose file name is
/// `programName` (a stale pid file names nothing).
std::optional<pid_t> LivePidFromFile(const std::filesystem::path& pidFile, const std::string& programName);

/// True while `pid` exists and is not a zombie.
bool IsProcessAlive(pid_t pid);

} // namespace provider
