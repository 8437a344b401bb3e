/*
 * Implements the provider-supervised service manager by dispatching on the service: the web server
 * goes to the web service functions, the jobs and replication services to the daemon service
 * functions, and start modes to the stored values. ActiveServiceManager chooses between it and the
 * systemd manager on every call, so a change of effective user or of the systemd folder takes
 * effect at once.
 */
#include "provider/services/service_manager.h"

#include "platform/base/system_root.h"
#include "provider/services/daemon_service.h"
#include "provider/services/start_modes.h"
#include "provider/services/systemd_manager.h"
#include "provider/services/web_service.h"

#include <system_error>
#include <unistd.h>

namespace provider {

namespace fs = std::filesystem;

ServiceStatus SupervisorServiceManager::Query(const ProviderContext& context, ServiceId id) {
    return id == ServiceId::Web ? WebServiceStatus(context) : DaemonServiceStatus(context, id);
}

void SupervisorServiceManager::Start(const ProviderContext& context, ServiceId id) {
    if (id == ServiceId::Web) {
        StartWebService(context);
    } else {
        StartDaemonService(context, id);
    }
}

void SupervisorServiceManager::Stop(const ProviderContext& context, ServiceId id) {
    if (id == ServiceId::Web) {
        StopWebService(context);
    } else {
        StopDaemonService(context, id);
    }
}

void SupervisorServiceManager::Restart(const ProviderContext& context, ServiceId id) {
    if (id == ServiceId::Web) {
        RestartWebService(context);
        return;
    }
    // Daemon services have no reload: a restart is a stop followed by a start, and a stop that
    // throws means the start is not attempted.
    StopDaemonService(context, id);
    StartDaemonService(context, id);
}

std::uint32_t SupervisorServiceManager::StartMode(ServiceId id) { return ReadStoredStartMode(id); }

void SupervisorServiceManager::SetStartMode(ServiceId id, std::uint32_t mode) { WriteStoredStartMode(id, mode); }

bool SystemdRunsServices() {
    std::error_code error;
    // An unreadable /run/systemd/system counts as absent, since the error_code overload reports
    // false instead of throwing.
    return ::geteuid() == 0 && fs::is_directory("/run/systemd/system", error) &&
           platform::SystemRoot().lexically_normal() == fs::path(platform::kSystemServerRoot);
}

ServiceManager& ActiveServiceManager() {
    // Both managers are built once and live for the process; only the choice between them is made
    // again.
    static SupervisorServiceManager supervisor;
    static SystemdServiceManager systemd;
    if (SystemdRunsServices()) return systemd;
    return supervisor;
}

void PrepareServiceStart(const ProviderContext& context, ServiceId id) {
    // Only the web server needs anything beyond its process; its configuration is prepared before
    // the start is marked.
    if (id != ServiceId::Web) return;
    PrepareWebServer(context);
    MarkWebServerStart(context);
}

} // namespace provider
