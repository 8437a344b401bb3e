/*
 * Serialises the service operations of this process behind one mutex and routes starts, stops,
 * restarts and web reloads to the service manager in force, refusing starts of disabled services;
 * queries take no lock. StartAutomaticServices walks the web server, jobs and replication services
 * in that order, starting those marked automatic and logging, rather than throwing, each failure
 * or start that left the service stopped.
 */
#include "provider/services/service_control.h"

#include "platform/base/hresult.h"
#include "provider/core/folder_handle.h"
#include "provider/core/log.h"
#include "provider/core/provider_error.h"
#include "provider/services/service_manager.h"
#include "provider/services/start_modes.h"
#include "provider/web/web_access.h"
#include "provider/web/web_settings.h"

#include <fcntl.h>
#include <mutex>

namespace provider {

namespace {

// One service operation at a time in this process.
std::mutex& OperationMutex() {
    // A function-local static, built on first use, so the lock exists whenever the first caller
    // needs it, whatever the order of static initialization.
    static std::mutex mutex;
    return mutex;
}

void StartLocked(const ProviderContext& context, ServiceId id) {
    // The check sits here rather than in the managers, so StartService and RestartService refuse a
    // disabled service the same way.
    if (ReadStartMode(id) == kStartDisabled) {
        throw ProviderError(HResultFromWin32(kExitServiceDisabled),
                            std::string("The service '") + ServiceName(id) + "' is disabled and cannot be started.");
    }
    ActiveServiceManager().Start(context, id);
}

} // namespace

bool IsServiceRunning(const ProviderContext& context, std::string_view serviceName) {
    const auto id = FindService(serviceName);
    if (!id) return false;
    // A service still starting counts as running: state 2 yields true just as state 4 does.
    const std::uint32_t state = QueryService(context, *id).state;
    return state == kServiceRunning || state == kServiceStartPending;
}

void ApplyWebConfiguration(const ProviderContext& context) {
    std::lock_guard lock(OperationMutex());
    ReloadWebService(context);
}

ServiceStatus QueryService(const ProviderContext& context, ServiceId id) {
    return ActiveServiceManager().Query(context, id);
}

void StartService(const ProviderContext& context, ServiceId id) {
    std::lock_guard lock(OperationMutex());
    StartLocked(context, id);
}

void StopService(const ProviderContext& context, ServiceId id) {
    std::lock_guard lock(OperationMutex());
    ActiveServiceManager().Stop(context, id);
}

void RestartService(const ProviderContext& context, ServiceId id) {
    std::lock_guard lock(OperationMutex());
    // StartLocked is called here only for its disabled error, so a disabled service is never
    // restarted; for any other mode the manager's Restart runs.
    if (ReadStartMode(id) == kStartDisabled) StartLocked(context, id);  // throws
    ActiveServiceManager().Restart(context, id);
}

void StartAutomaticServices(const ProviderContext& context) {
    // StartService takes the operation lock on each pass, so other operations may run between two
    // services.
    for (const ServiceId id : {ServiceId::Web, ServiceId::Jobs, ServiceId::Halyx}) {
        if (ReadStartMode(id) != kStartAutomatic) continue;
        try {
            StartService(context, id);
            // A start that returned while its process has already ended is logged with the exit
            // code from QueryService.
            if (const auto status = QueryService(context, id); status.state == kServiceStopped) {
                context.Logger().Write(std::string("The service '") + ServiceName(id) +
                                       "' did not start; exit code " + std::to_string(status.exitCode) + ".");
            }
        } catch (const std::exception& failure) {
            std::string text = std::string("The service '") + ServiceName(id) + "' cannot be started: " + failure.what();
            // Details of a ProviderError, such as the program's path, are appended to the log
            // line.
            if (const auto* error = dynamic_cast<const ProviderError*>(&failure)) text += " " + error->Details();
            context.Logger().Write(text);
        }
    }
}

void ShareRepositoryWithWebServer(const ProviderContext& /*context*/, const std::filesystem::path& repository) {
    const auto account = WorkerAccount();
    // Nothing changes when there is no worker account or the setting to adjust the repositories
    // root's permissions is off.
    if (!account || !ReadWebSettings().adjustRepositoriesRootPermissions) return;
    // A folder that cannot be opened is skipped without an error.
    if (const UniqueFd folder = OpenFolderAt(AT_FDCWD, repository.c_str()); folder.IsOpen()) {
        ApplyServingLayout(*account, folder.Get());
    }
}

} // namespace provider
