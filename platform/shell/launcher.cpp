/*
 * Launches desktop helpers as detached children through Spawn. Each public function first checks
 * its input, then picks a program with FindProgram (an opener, a terminal emulator or a firewall
 * tool) and builds a SpawnRequest whose argument vector reaches the program without a shell.
 * StartDetached starts it with standard input from /dev/null and in a session of its own.
 * OpenToolsShell is built on OpenTerminal, and OpenLogViewer on OpenWithDefaultHandler, so their
 * checks and errors pass through.
 */
#include "platform/shell/launcher.h"

#include "platform/base/system_root.h"

#include "platform/accounts/accounts.h"
#include "platform/base/win32_error.h"
#include "platform/shell/known_folders.h"

#include <cstdlib>
#include <sys/stat.h>

namespace platform {

namespace {

// The unsigned cast keeps bytes of 0x80 and above from being read as negative and taken for
// control characters.
bool HasControl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

SpawnRequest Program(const std::string& path, std::vector<std::string> arguments) {
    SpawnRequest request;
    request.program = path;
    request.arguments = std::move(arguments);
    return request;
}

// The request is taken by value so that detached and input can be forced without touching the
// caller's copy. The child is moved out only on success. When `started` is null, the local
// ChildProcess dies here and its destructor hands the pid to the reaper list.
std::uint32_t StartDetached(SpawnRequest request, ChildProcess* started) {
    request.detached = true;
    request.input = StdinMode::Null;
    ChildProcess child;
    const auto error = Spawn(request, child);
    if (error == ERROR_SUCCESS && started) *started = std::move(child);
    return error;
}

struct TerminalKind {
    const char* program;
    const char* runFlag;  // what comes before the command; null: the command follows directly
};

// Order matters: FindTerminal takes the first installed entry, and OpenTerminal finds the run flag
// by matching the found program's file name against `program`.
constexpr TerminalKind kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"}, {"xfce4-terminal", "-x"},
    {"mate-terminal", "-x"},       {"terminator", "-x"},     {"alacritty", "-e"}, {"kitty", nullptr},
    {"foot", nullptr},             {"urxvt", "-e"},          {"xterm", "-e"},
};

// stat follows symbolic links, so a link to a folder counts as a folder; with folder false, only a
// regular file passes.
bool Exists(const std::string& path, bool folder) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
}

} // namespace

std::uint32_t OpenWithDefaultHandler(std::string_view target, ChildProcess* started) {
    if (target.empty() || HasControl(target)) return ERROR_INVALID_PARAMETER;
    const char* configured = std::getenv("TESSARO_OPENER");
    // An empty TESSARO_OPENER is treated as unset, so xdg-open is used.
    const std::string opener = FindProgram(configured && *configured ? configured : "xdg-open");
    if (opener.empty()) return ERROR_FILE_NOT_FOUND;
    std::string argument(target);
    // Indexing is safe because an empty target was refused above; for example "-x" becomes "./-x".
    if (argument[0] == '-') argument = "./" + argument;
    return StartDetached(Program(opener, {opener, argument}), started);
}

// A set TESSARO_TERMINAL is returned even when FindProgram finds nothing; the empty result then
// means no terminal, and the list is not tried.
std::string FindTerminal() {
    if (const char* configured = std::getenv("TESSARO_TERMINAL"); configured && *configured)
        return FindProgram(configured);
    for (const auto& kind : kTerminals)
        if (auto path = FindProgram(kind.program); !path.empty()) return path;
    return {};
}

std::uint32_t OpenTerminal(const TerminalRequest& request, ChildProcess* started) {
    const std::string terminal = FindTerminal();
    if (terminal.empty()) return ERROR_FILE_NOT_FOUND;
    const char* runFlag = "-e";
    // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so name is then the whole
    // string.
    const std::string name = terminal.substr(terminal.rfind('/') + 1);
    const char* configured = std::getenv("TESSARO_TERMINAL");
    // With TESSARO_TERMINAL set, the flag stays "-e". Otherwise the matching entry's flag is used,
    // for example "/usr/bin/gnome-terminal" gives "--" and argv {terminal, "--", command...}; for
    // kitty and foot it is null.
    if (!(configured && *configured))
        for (const auto& kind : kTerminals)
            if (name == kind.program) runFlag = kind.runFlag;

    // Aggregate order of SpawnRequest: program, arguments (argv[0] is the terminal), environment,
    // workingFolder.
    SpawnRequest spawn{terminal, {terminal}, request.environment, request.workingFolder};
    // Without a command, the terminal gets only argv[0] and starts its default shell.
    if (!request.command.empty()) {
        if (runFlag) spawn.arguments.emplace_back(runFlag);
        spawn.arguments.insert(spawn.arguments.end(), request.command.begin(), request.command.end());
    }
    return StartDetached(std::move(spawn), started);
}

std::uint32_t OpenToolsShell(const std::string& setupScript, const std::string& workingFolder,
                             const std::optional<std::vector<std::string>>& environment, ChildProcess* started) {
    // The script's path travels as a positional parameter, never as shell text.
    static const char* const kStartup =
        "if [ -r \"$1\" ]; then . \"$1\"; else echo \"Cannot read $1\" >&2; fi; exec \"${SHELL:-/bin/sh}\" -i";
    // "tessaro-shell" becomes $0 of sh -c and setupScript becomes $1, so a path with blanks or
    // quotes is never parsed as shell text.
    TerminalRequest request{{"/bin/sh", "-c", kStartup, "tessaro-shell", setupScript}, environment, workingFolder};
    return OpenTerminal(request, started);
}

std::uint32_t OpenLogViewer(std::string_view computer, std::string_view logName, ChildProcess* started) {
    if (!IsLocalComputerName(computer)) return ERROR_NOT_SUPPORTED;
    // Refusing '/', "." and ".." keeps the name to one entry directly inside the logs folder.
    if (HasControl(logName) || logName.find('/') != std::string_view::npos || logName == "." || logName == "..")
        return ERROR_INVALID_PARAMETER;
    const std::string logs = (SystemRoot() / "logs").string();
    if (!Exists(logs, true)) return ERROR_PATH_NOT_FOUND;
    std::string target = logs;
    if (!logName.empty()) {
        const std::string folder = logs + "/" + std::string(logName);
        if (Exists(folder, true)) target = folder;
        else if (Exists(folder + ".log", false)) target = folder + ".log";
    }
    return OpenWithDefaultHandler(target, started);
}

std::uint32_t OpenSettingsItem(std::string_view canonicalName, std::string_view, ChildProcess* started) {
    if (canonicalName != "Microsoft.WindowsFirewall") return ERROR_INVALID_PARAMETER;
    // The first tool found is started with just argv[0]; if starting it fails, that error is
    // returned and the next tool is not tried.
    for (const char* tool : {"firewall-config", "gufw"}) {
        const std::string path = FindProgram(tool);
        if (!path.empty()) return StartDetached(Program(path, {path}), started);
    }
    return ERROR_FILE_NOT_FOUND;
}

} // namespace platform
