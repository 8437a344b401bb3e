#pragma once

// Who runs the server's three services. Where systemd runs and the provider serves the
// system-wide root as root, the services are systemd units (SystemdServiceManager): start modes
// are the units' enablement and states come from systemd. Everywhere else (containers, per-user
// roots, the tests) the provider supervises the processes itself (SupervisorServiceManager).

#include "provider/core/context.h"
#include "provider/services/service_names.h"

#include <cstdint>
#include <filesystem>

namespace provider {

class ServiceManager {
public:
    virtual ~ServiceManager() = default;

    /// ServiceState and ExitCode (see ServiceStatus). Throws ProviderError when the state cannot
    /// be learnt.
    virtual ServiceStatus Query(const ProviderContext& context, ServiceId id) = 0;
    /// Each waits (a few seconds at most) until the service has reached its state or failed;
    /// a failure that shows only once the service runs is reported by Query's ExitCode. They
    /// throw ProviderError when the request itself fails.
    virtual void Start(const ProviderContext& context, ServiceId id) = 0;
    virtual void Stop(const ProviderContext& context, ServiceId id) = 0;
    /// The web server rereads its configuration (starting when stopped); the others stop and start.
    virtual void Restart(const ProviderContext& context, ServiceId id) = 0;

    /// kStartAutomatic, kStartManual or kStartDisabled.
    virtual std::uint32_t StartMode(ServiceId id) = 0;
    /// `mode` is one of the three (checked by the caller). Throws ProviderError when it cannot
    /// be changed; the start mode then is what it was.
    virtual void SetStartMode(ServiceId id, std::uint32_t mode) = 0;
};

/// Today's behaviour: the provider starts and watches the processes, start modes live in the
/// server configuration key.
class SupervisorServiceManager final : public ServiceManager {
public:
    ServiceStatus Query(const ProviderContext& context, ServiceId id) override;
    void Start(const ProviderContext& context, ServiceId id) override;
    void Stop(const ProviderContext& context, ServiceId id) override;
    void Restart(const ProviderContext& context, ServiceId id) override;
    std::uint32_t StartMode(ServiceId id) override;
    void SetStartMode(ServiceId id, std::uint32_t mode) override;
};

/// True when systemd runs this computer (/run/systemd/system exists), this process is root and
/// its system root is the system-wide server root (platform::kSystemServerRoot), the
/// root the units serve.
bool SystemdRunsServices();

/// The manager for this process (decided on every call, see SystemdRunsServices).
ServiceManager& ActiveServiceManager();

/// What a start of `id` needs besides the process itself: for the web server, the configuration
/// generated from the stored settings (checked by httpd), the folders it writes to and a note of
/// where its logs end (MarkWebServerStart). Throws ProviderError when the configuration is refused.
void PrepareServiceStart(const ProviderContext& context, ServiceId id);

} // namespace provider
