#pragma once

// Starting programs: an argument vector, an environment, a working folder and the handling of
// the standard streams, by posix_spawn. No shell is involved: arguments reach the program as given.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

enum class StdinMode {
    Inherit,  ///< the caller's standard input
    Null,     ///< /dev/null
    Descriptor,  ///< SpawnRequest::inputDescriptor (a file or pipe the caller opened)
};

enum class OutputMode {
    Inherit,  ///< the caller's standard output and error
    Null,     ///< both to /dev/null
    Pipe,     ///< both into one pipe that the caller reads (ChildProcess::ReadOutput)
};

struct SpawnRequest {
    /// A path, or a name without "/" searched in the caller's PATH.
    std::string program;
    /// The whole argument vector, argv[0] included; when empty, argv[0] is the program.
    std::vector<std::string> arguments;
    /// "NAME=value" entries; none means the caller's environment.
    std::optional<std::vector<std::string>> environment;
    /// Empty means the caller's current folder.
    std::string workingFolder;
    StdinMode input = StdinMode::Inherit;
    /// With StdinMode::Descriptor: what the child reads as its standard input. The caller keeps
    /// and closes it; the child reads from the descriptor's current position.
    int inputDescriptor = -1;
    /// A further descriptor the child gets as descriptor 3 (-1: none); the caller keeps it.
    int passedDescriptor = -1;
    OutputMode output = OutputMode::Inherit;
    /// Runs the program in a session of its own, so that it outlives the caller's terminal and
    /// never receives its signals.
    bool detached = false;
};

/// A started program. Move-only. Descriptors the caller inherits from the child are closed
/// when the object dies; a child that was not waited for is reaped once it ends (at the latest
/// when the next program is started), so no zombie stays behind.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool valid() const { return pid_ > 0; }
    /// The read end of the output pipe, or -1.
    int outputFd() const { return output_; }

    /// Everything the child writes to the output pipe until it closes it (empty without a pipe).
    std::string ReadOutput();
    /// Waits for the child to end: its exit status (0-255), or 128 + the signal that ended it.
    /// -1 when there is no child or it was already waited for.
    int Wait();
    /// Gives up the child: it is reaped automatically once it ends.
    void Release();

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

/// Starts the program. Returns ERROR_SUCCESS, or the Win32 error: ERROR_FILE_NOT_FOUND for a
/// program that does not exist, ERROR_DIRECTORY for a working folder that is not a folder,
/// ERROR_ACCESS_DENIED for one that may not be run, ERROR_INVALID_PARAMETER for an empty program
/// or a text holding a zero character.
std::uint32_t Spawn(const SpawnRequest& request, ChildProcess& child);

/// The full path of a program name searched in PATH (a name with "/" is only checked);
/// empty when it is not found or cannot be run.
std::string FindProgram(const std::string& name);

} // namespace platform
