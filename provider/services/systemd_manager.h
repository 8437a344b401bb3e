#pragma once

// The services as systemd units (UnitName), driven through systemd's D-Bus interface
// (org.freedesktop.systemd1 on the system bus):
//
//   StartMode    automatic = unit enabled, manual = unit disabled, disabled = unit disabled and
//                masked. Masking makes a start by anyone (systemctl included) fail, which is
//                what a disabled service means; disabling alone would only drop the start at
//                boot. A change makes only the calls that lead from the unit's present state to
//                the new one (UnmaskUnitFiles, EnableUnitFiles, DisableUnitFiles, MaskUnitFiles),
//                then Reload. When a call fails, the calls already made are undone as far as
//                possible and the failure is thrown: the start mode stays what it was.
//   start/stop   StartUnit / StopUnit ("replace"); restart RestartUnit, for the web server
//                ReloadOrRestartUnit after its configuration was regenerated.
//   ServiceState from the unit's ActiveState (active and reloading 4, activating 2,
//                deactivating 3, inactive and failed 1).
//   carrying     a root whose services the provider supervised before systemd ran them has its
//                start modes in the registry: the first time this manager reads or changes a
//                start mode for the root, each stored one is given to its unit, and the
//                registry notes that this was done (a unit changed later with systemctl
//                keeps its change). A carrying that fails is tried again the next time.
//   ExitCode     of a stopped unit whose Result is not "success": 1067 for a signal or core
//                dump, 1053 for a time-out or watchdog, 1060 when the unit is not installed; for
//                an exit status the web server's logs since its start tell why (WebStartFailure:
//                an address in use...), the other services report 1066.

#include "provider/services/service_manager.h"
#include "provider/services/web_service.h"

#include <chrono>
#include <functional>
#include <string>

namespace provider {

class SystemdServiceManager final : public ServiceManager {
public:
    /// Prepares a start of a service before systemd is asked to start it (PrepareServiceStart
    /// in production; the units' own start step does the same at boot).
    using Preparation = std::function<void(const ProviderContext&, ServiceId)>;

    /// Why the web server's unit ended with an exit status (WebStartFailure in production).
    using WebFailure = std::function<std::uint32_t(const ProviderContext&)>;

    /// `busAddress` empty: the system bus. Otherwise a D-Bus address ("unix:path=...") whose
    /// bus has a service named org.freedesktop.systemd1.
    explicit SystemdServiceManager(std::string busAddress = {}, Preparation prepare = PrepareServiceStart,
                                   std::chrono::milliseconds wait = std::chrono::seconds(15),
                                   WebFailure webFailure = WebStartFailure);

    ServiceStatus Query(const ProviderContext& context, ServiceId id) override;
    void Start(const ProviderContext& context, ServiceId id) override;
    void Stop(const ProviderContext& context, ServiceId id) override;
    void Restart(const ProviderContext& context, ServiceId id) override;
    std::uint32_t StartMode(ServiceId id) override;
    void SetStartMode(ServiceId id, std::uint32_t mode) override;

    /// The authentication checker's unit (kAuthCheckerUnit), which systemd stops and restarts
    /// with the web server's: started when `needed` (a running one stays), stopped when not
    /// needed and running. Without waiting: it may be called from the web server's own start
    /// step. Throws ProviderError when a needed checker cannot be started.
    void SyncAuthCheckerUnit(bool needed);

    /// The state and exit code of a unit's ActiveState, service Result and LoadState.
    static ServiceStatus StatusOf(const std::string& loadState, const std::string& activeState,
                                  const std::string& result);

private:
    ServiceStatus Status(ServiceId id);
    void WaitFor(ServiceId id, bool running);
    void ApplyStartMode(ServiceId id, std::uint32_t from, std::uint32_t to);
    std::uint32_t UnitStartMode(ServiceId id);
    void CarryStoredStartModes();

    std::string address_;
    Preparation prepare_;
    std::chrono::milliseconds wait_;
    WebFailure webFailure_;
};

} // namespace provider
