/*
 * Starts processes, builds environments and splits command lines on top of the platform layer,
 * turning each nonzero platform error code into a Win32Exception with a fixed message.
 * StartProcess copies the caller's startup options into a spawn request. EnvironmentBlock maps a
 * SID to a Unix user id before asking for that user's environment.
 */
#include "manager/client/processes.h"

#include "manager/client/exception.h"

#include "platform/base/win32_error.h"
#include "platform/shell/command_line.h"
#include "platform/shell/environment.h"

#include <unistd.h>

platform::ChildProcess StartProcess(const std::string& application, const std::vector<std::string>& arguments,
                                    const ProcessStartup& startup) {
    platform::SpawnRequest request;
    // With application empty and arguments {"ls", "-l"}, the program is "ls". When both are empty,
    // an empty program goes to Spawn. The arguments are always passed whole, the program's own
    // name included.
    request.program = application.empty() && !arguments.empty() ? arguments.front() : application;
    request.arguments = arguments;
    request.environment = startup.environment;
    request.workingFolder = startup.workingFolder;
    request.input = startup.input;
    request.output = startup.output;
    request.detached = startup.detached;

    platform::ChildProcess child;
    const auto error = platform::Spawn(request, child);
    if (error != ERROR_SUCCESS) {
        // When application was empty the message names no program, even if the first argument
        // supplied one.
        if (application.empty()) throw Win32Exception(error, "Cannot create process");
        throw Win32Exception(error, "Cannot create process '%s'", application.c_str());
    }
    return child;
}

std::vector<std::string> EnvironmentBlock(const platform::Sid& user, bool inherit) {
    const auto uid = platform::UserIdFromSid(user);
    // A SID with no Unix user reports ERROR_NONE_MAPPED under the same message as a failure to
    // read the environment.
    if (!uid) throw Win32Exception(ERROR_NONE_MAPPED, "Cannot retrieve environment variables");
    std::vector<std::string> environment;
    const auto error = platform::UserEnvironment(*uid, inherit, environment);
    if (error != ERROR_SUCCESS) throw Win32Exception(error, "Cannot retrieve environment variables");
    return environment;
}

// The effective user id is turned into a SID here, and the overload above turns it back into a
// user id.
std::vector<std::string> EnvironmentBlock(bool inherit) { return EnvironmentBlock(platform::SidForUser(geteuid()), inherit); }

std::vector<std::string> ParseCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    const auto error = platform::SplitCommandLine(text, arguments);
    if (error != ERROR_SUCCESS) throw Win32Exception(error, "Cannot parse command line");
    return arguments;
}
