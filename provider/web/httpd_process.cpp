/*
 * Runs the system Apache binary in three ways. One-shot commands (a configuration test or a -k
 * action) have their combined output collected. The long-running server is started detached
 * through a shell that appends its early output to a log. Liveness checks use /proc.
 * LivePidFromFile builds on IsProcessAlive and the process's executable link, so a stale pid file,
 * or one whose pid now belongs to another program, yields nothing.
 */
#include "provider/web/httpd_process.h"

#include "platform/base/win32_error.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <system_error>

namespace provider {

namespace fs = std::filesystem;

namespace {

// The arguments start with argv[0]. If spawning fails, status stays -1 and output holds a message.
// Otherwise all output is read before waiting, so a child that fills the pipe is not blocked while
// the parent waits for it.
HttpdCommandResult Run(std::vector<std::string> arguments) {
    platform::SpawnRequest request;
    request.program = kApacheProgram;
    request.arguments = std::move(arguments);
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Pipe;
    HttpdCommandResult result;
    platform::ChildProcess child;
    if (platform::Spawn(request, child) != ERROR_SUCCESS) {
        result.output = std::string("cannot run ") + kApacheProgram;
        return result;
    }
    result.output = child.ReadOutput();
    result.status = child.Wait();
    return result;
}

} // namespace

HttpdCommandResult TestHttpdConfig(const fs::path& config) {
    return Run({kApacheProgram, "-t", "-f", config.string()});
}

HttpdCommandResult SignalHttpd(const fs::path& config, const std::string& action) {
    return Run({kApacheProgram, "-f", config.string(), "-k", action});
}

std::uint32_t SpawnHttpd(const fs::path& config, const fs::path& startLog, platform::ChildProcess& child) {
    platform::SpawnRequest request;
    // The shell only redirects and then becomes httpd (exec), so the child is httpd itself;
    // the paths travel as arguments, never as shell text.
    request.program = "/bin/sh";
    // "$0", "$1" and "$2" are the three arguments after the script: the program, the configuration
    // and the start log. exec replaces the shell, so the returned child is the server's main
    // process.
    request.arguments = {"sh", "-c", "exec \"$0\" -f \"$1\" -k start -DFOREGROUND >>\"$2\" 2>&1", kApacheProgram,
                         config.string(), startLog.string()};
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    request.detached = true;
    request.workingFolder = "/";
    return platform::Spawn(request, child);
}

bool IsProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    // kill with signal 0 only probes: EPERM means the process exists but belongs to another user,
    // so it still counts as present.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // If the stat file cannot be read, the process is taken as alive.
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    // The state letter follows the ") " that ends the command name. rfind is used because the name
    // itself may contain ')'. A line too short to reach the state counts as alive; only 'Z'
    // (zombie) counts as gone.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

std::optional<pid_t> LivePidFromFile(const fs::path& pidFile, const std::string& programName) {
    std::ifstream in(pidFile);
    long pid = 0;
    // Accepts only a positive pid up to 0x3fffffff; anything else, or a file without a number,
    // means no live server.
    if (!(in >> pid) || pid <= 0 || pid > 0x3fffffff) return std::nullopt;
    if (!IsProcessAlive(static_cast<pid_t>(pid))) return std::nullopt;
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error) {
        std::string name = exe.filename().string();
        // Once the running binary has been replaced, the link's name ends in " (deleted)"; that
        // suffix is removed so an upgraded server is still recognised.
        if (const auto deleted = name.find(" (deleted)"); deleted != std::string::npos) name.erase(deleted);
        // If the exe link cannot be read (for example, for another user's process), the name check
        // is skipped and the pid is accepted.
        if (name != programName) return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

} // namespace provider
