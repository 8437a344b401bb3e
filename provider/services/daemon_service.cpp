/*
 * Starts, stops and reports the background job and replication services, each a detached
 * tessaro-service process that the provider supervises itself. A service's state combines the
 * in-process supervision record, found by root and service name, with the pid read from the
 * service's pid file, so a stop also reaches a process this provider holds no live child for.
 * Start spawns the program and hands the child to Supervise; Stop signals whichever process it
 * found and waits a grace period.
 */
#include "provider/services/daemon_service.h"

#include "platform/base/hresult.h"
#include "platform/base/win32_error.h"
#include "provider/core/install.h"
#include "provider/core/provider_error.h"
#include "provider/services/supervisor.h"
#include "provider/web/httpd_process.h"

#include <csignal>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

namespace {

constexpr char kProgramName[] = "tessaro-service";
constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr auto kStopGrace = std::chrono::seconds(3);

fs::path PidFile(const ProviderContext& context, ServiceId id) {
    return context.Layout().runFolder / (std::string(ServiceName(id)) + ".pid");
}

} // namespace

fs::path ServiceProgram() { return HelperProgram(kProgramName, "TESSARO_SERVICE_PROGRAM", TESSARO_SERVICE_BUILD_PATH); }

ServiceStatus DaemonServiceStatus(const ProviderContext& context, ServiceId id) {
    return StatusOf(*Supervised(context.Layout().root, ServiceName(id)),
                    LivePidFromFile(PidFile(context, id), kProgramName));
}

void StartDaemonService(const ProviderContext& context, ServiceId id) {
    // Only the stopped state spawns a process: starting a service that runs, starts or stops does
    // nothing.
    if (DaemonServiceStatus(context, id).state != kServiceStopped) return;
    const auto record = Supervised(context.Layout().root, ServiceName(id));
    const fs::path pidFile = PidFile(context, id);
    const fs::path program = ServiceProgram();
    platform::SpawnRequest request;
    request.program = program.string();
    request.arguments = {program.string(), ServiceName(id), "--root", context.Layout().root.string()};
    request.input = platform::StdinMode::Null;
    request.output = platform::OutputMode::Null;
    request.detached = true;
    request.workingFolder = "/";
    platform::ChildProcess child;
    // A failure to spawn is thrown with the system error turned into an HRESULT; a process that
    // starts and then fails shows only in the status.
    if (const std::uint32_t failure = platform::Spawn(request, child); failure != ERROR_SUCCESS) {
        throw ProviderError(HResultFromWin32(failure), std::string("The service '") + ServiceName(id) +
                                                           "' cannot be started.",
                            program.string());
    }
    const pid_t pid = child.pid();
    // Any end of the child is recorded as the service-specific error code, whatever its own exit
    // status was.
    Supervise(record, std::move(child), [](int) { return kExitServiceSpecificError; });
    // The wait's result is ignored: a process that has not written its pid file within five
    // seconds is not ended, and its state is learnt later through DaemonServiceStatus.
    WaitUntilReady(record, [&] { return LivePidFromFile(pidFile, kProgramName) == pid; }, kStartTimeout);
}

void StopDaemonService(const ProviderContext& context, ServiceId id) {
    const auto record = Supervised(context.Layout().root, ServiceName(id));
    // The supervised child is preferred; the pid file is read only when the record holds no live
    // child.
    std::optional<pid_t> pid;
    {
        std::lock_guard lock(record->mutex);
        if (record->alive) pid = record->pid;
    }
    if (!pid) pid = LivePidFromFile(PidFile(context, id), kProgramName);
    if (!pid) return;
    const pid_t target = *pid;
    // EndProcess gets SIGTERM as the way to end the process and three seconds of grace; a process
    // still there afterwards is reported as busy.
    if (!EndProcess(record, target, [target] { ::kill(target, SIGTERM); }, kStopGrace)) {
        throw ProviderError(HResultFromWin32(ERROR_BUSY), std::string("The service '") + ServiceName(id) +
                                                              "' did not stop.",
                            "Process " + std::to_string(target));
    }
}

} // namespace provider
