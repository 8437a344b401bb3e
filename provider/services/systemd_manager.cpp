/*
 * Drives the services through systemd's D-Bus Manager. Each operation opens its own short-lived
 * Bus, resolves or acts on the unit, and turns bus failures into ProviderError through Fail.
 * Start, stop and restart queue a job, then poll in WaitFor until the unit has no job or wait_
 * runs out. Start-mode reads and changes first carry the registry's stored modes to the units once
 * per root, and a failed change is rolled back before the error is rethrown.
 */
#include "provider/services/systemd_manager.h"

#include "platform/base/hresult.h"
#include "provider/core/provider_error.h"
#include "provider/services/start_modes.h"

#include <cstring>
#include <systemd/sd-bus.h>
#include <thread>

namespace provider {

namespace {

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kServiceInterface[] = "org.freedesktop.systemd1.Service";

// Owns the sd_bus_error a failed call fills, and frees it on every path, including when Fail
// throws.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
};

// Owns a reply message. Freeing it in the destructor lets callers read from it and then return or
// throw freely.
struct Reply {
    sd_bus_message* message = nullptr;
    ~Reply() { sd_bus_message_unref(message); }
};

// Access denied, or a required interactive authorization, becomes WBEM_E_ACCESS_DENIED. A masked
// unit becomes the service-disabled error, and anything else WBEM_E_FAILED. Without a bus error,
// the details are the text of the negated errno that sd-bus returned.
[[noreturn]] void Fail(const std::string& what, const sd_bus_error& error, int result) {
    HRESULT code = WBEM_E_FAILED;
    if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
        sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")) {
        code = WBEM_E_ACCESS_DENIED;
    } else if (sd_bus_error_has_name(&error, "org.freedesktop.systemd1.UnitMasked")) {
        code = HResultFromWin32(kExitServiceDisabled);
    }
    std::string details = sd_bus_error_is_set(&error) ? std::string(error.name) +
                                                            (error.message ? std::string(": ") + error.message : "")
                                                      : std::string(std::strerror(-result));
    throw ProviderError(code, what, details);
}

// One connection to the bus for the duration of one operation (sd-bus connections belong to
// one thread; service operations are rare).
class Bus {
public:
    // An empty address opens the system bus. Otherwise a new connection is pointed at the address
    // and started as a bus client. Each step runs only if the previous one succeeded, and a
    // failure throws with the address in the details.
    explicit Bus(const std::string& address) {
        int result = 0;
        if (address.empty()) {
            result = sd_bus_open_system(&bus_);
        } else {
            result = sd_bus_new(&bus_);
            if (result >= 0) result = sd_bus_set_address(bus_, address.c_str());
            if (result >= 0) result = sd_bus_set_bus_client(bus_, 1);
            if (result >= 0) result = sd_bus_start(bus_);
        }
        if (result < 0) {
            sd_bus_unref(bus_);
            throw ProviderError(WBEM_E_FAILED, "The system's service manager (systemd) cannot be reached.",
                                (address.empty() ? std::string("system bus") : address) + ": " + std::strerror(-result));
        }
    }
    ~Bus() { sd_bus_flush_close_unref(bus_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Calls a method of the manager with arguments of the one-string or string-array kinds used here.
    template <typename... Arguments>
    void CallManager(const std::string& what, const char* member, Reply& reply, const char* signature,
                     Arguments... arguments) {
        BusError error;
        const int result = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, member, &error.error,
                                              &reply.message, signature, arguments...);
        if (result < 0) Fail(what, error.error, result);
    }

    // LoadUnit answers the unit's object path. A reply without one throws, with `what` as the
    // message.
    std::string UnitPath(const std::string& what, const char* unit) {
        Reply reply;
        CallManager(what, "LoadUnit", reply, "s", unit);
        const char* path = nullptr;
        if (sd_bus_message_read(reply.message, "o", &path) < 0 || !path) {
            throw ProviderError(WBEM_E_FAILED, what, "LoadUnit answered no object path");
        }
        return path;
    }

    // sd-bus allocates the value, so it is copied and then freed. A null value becomes an empty
    // string.
    std::string StringProperty(const std::string& what, const std::string& path, const char* interface,
                               const char* property) {
        BusError error;
        char* value = nullptr;
        const int result =
            sd_bus_get_property_string(bus_, kDestination, path.c_str(), interface, property, &error.error, &value);
        if (result < 0) Fail(what, error.error, result);
        std::string text = value ? value : "";
        std::free(value);
        return text;
    }

    // The Unit Job property is a (job id, job path) pair, and id 0 means no job is queued. A reply
    // that cannot be read also yields 0, which ends WaitFor's loop.
    std::uint32_t PendingJob(const std::string& what, const std::string& path) {
        BusError error;
        Reply reply;
        const int result =
            sd_bus_get_property(bus_, kDestination, path.c_str(), kUnitInterface, "Job", &error.error, &reply.message, "(uo)");
        if (result < 0) Fail(what, error.error, result);
        std::uint32_t id = 0;
        const char* job = nullptr;
        if (sd_bus_message_read(reply.message, "(uo)", &id, &job) < 0) return 0;
        return id;
    }

private:
    sd_bus* bus_ = nullptr;
};

std::string Quoted(ServiceId id) { return std::string("'") + ServiceName(id) + "' (" + UnitName(id) + ")"; }

} // namespace

// Only stores its arguments; no connection is made until an operation runs.
SystemdServiceManager::SystemdServiceManager(std::string busAddress, Preparation prepare, std::chrono::milliseconds wait,
                                             WebFailure webFailure)
    : address_(std::move(busAddress)), prepare_(std::move(prepare)), wait_(wait), webFailure_(std::move(webFailure)) {}

// Checked in order: a missing unit first, then the active state, and the Result only for an
// inactive or failed unit. E.g. ActiveState "failed" with Result "exit-code" gives stopped with
// the service-specific error, and "core-dump" gives process-aborted.
ServiceStatus SystemdServiceManager::StatusOf(const std::string& loadState, const std::string& activeState,
                                              const std::string& result) {
    if (loadState == "not-found") return {kServiceStopped, kExitServiceDoesNotExist};
    if (activeState == "active" || activeState == "reloading") return {kServiceRunning, 0};
    if (activeState == "activating") return {kServiceStartPending, 0};
    if (activeState == "deactivating") return {kServiceStopPending, 0};
    if (result.empty() || result == "success") return {kServiceStopped, 0};
    if (result == "signal" || result == "core-dump") return {kServiceStopped, kExitProcessAborted};
    if (result == "timeout" || result == "watchdog") return {kServiceStopped, kExitServiceRequestTimeout};
    return {kServiceStopped, kExitServiceSpecificError};
}

ServiceStatus SystemdServiceManager::Status(ServiceId id) {
    const std::string what = "The state of the service " + Quoted(id) + " cannot be read from systemd.";
    Bus bus(address_);
    const std::string path = bus.UnitPath(what, UnitName(id));
    const std::string load = bus.StringProperty(what, path, kUnitInterface, "LoadState");
    // A unit that is not installed is reported without reading ActiveState or the Service
    // interface's Result.
    if (load == "not-found") return StatusOf(load, "inactive", "");
    const std::string active = bus.StringProperty(what, path, kUnitInterface, "ActiveState");
    const std::string result = bus.StringProperty(what, path, kServiceInterface, "Result");
    return StatusOf(load, active, result);
}

ServiceStatus SystemdServiceManager::Query(const ProviderContext& context, ServiceId id) {
    ServiceStatus status = Status(id);
    // Only the web server's service-specific error is replaced, by what webFailure_ finds for this
    // context. Other services and other codes keep what systemd's state gives.
    if (id == ServiceId::Web && status.exitCode == kExitServiceSpecificError && webFailure_) {
        status.exitCode = webFailure_(context);
    }
    return status;
}

// Waits until systemd has no job pending for the unit any more (the start or stop it was asked
// for has ended one way or the other), at most wait_.
void SystemdServiceManager::WaitFor(ServiceId id, bool running) {
    const std::string what = std::string("The service ") + Quoted(id) + (running ? " did not start." : " did not stop.");
    Bus bus(address_);
    const std::string path = bus.UnitPath(what, UnitName(id));
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    // Polls every 20 ms. When wait_ runs out it returns without an error, so the outcome shows
    // only in a later Query; `running` only changes the message.
    while (bus.PendingJob(what, path) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SystemdServiceManager::Start(const ProviderContext& context, ServiceId id) {
    // Preparation runs before the start request; if it throws, the unit is never asked to start.
    if (prepare_) prepare_(context, id);
    {
        Bus bus(address_);
        Reply reply;
        // "replace" lets this job replace a conflicting queued job, such as a pending stop.
        bus.CallManager("The service " + Quoted(id) + " cannot be started.", "StartUnit", reply, "ss", UnitName(id),
                        "replace");
    }
    WaitFor(id, true);
}

void SystemdServiceManager::Stop(const ProviderContext& /*context*/, ServiceId id) {
    {
        Bus bus(address_);
        Reply reply;
        bus.CallManager("The service " + Quoted(id) + " cannot be stopped.", "StopUnit", reply, "ss", UnitName(id),
                        "replace");
    }
    WaitFor(id, false);
}

void SystemdServiceManager::Restart(const ProviderContext& context, ServiceId id) {
    // Regenerates what the service needs before systemd is asked, so the reload or restart picks
    // it up.
    if (prepare_) prepare_(context, id);
    {
        Bus bus(address_);
        Reply reply;
        // The web server's reload is httpd's graceful restart: requests in progress finish.
        bus.CallManager("The service " + Quoted(id) + " cannot be restarted.",
                        id == ServiceId::Web ? "ReloadOrRestartUnit" : "RestartUnit", reply, "ss", UnitName(id),
                        "replace");
    }
    WaitFor(id, true);
}

void SystemdServiceManager::SyncAuthCheckerUnit(bool needed) {
    Bus bus(address_);
    Reply reply;
    if (needed) {
        bus.CallManager(std::string("The authentication checker (") + kAuthCheckerUnit + ") cannot be started.",
                        "StartUnit", reply, "ss", kAuthCheckerUnit, "replace");
        return;
    }
    const std::string what = std::string("The authentication checker (") + kAuthCheckerUnit + ") cannot be stopped.";
    std::string active;
    // Any ProviderError while looking up the unit or its state is taken to mean the checker is not
    // installed, so there is nothing to stop.
    try {
        active = bus.StringProperty(what, bus.UnitPath(what, kAuthCheckerUnit), kUnitInterface, "ActiveState");
    } catch (const ProviderError&) {
        return;  // not installed: nothing runs
    }
    // Any other state gets StopUnit; like the start, this stop is not waited for.
    if (active == "inactive" || active == "failed") return;
    bus.CallManager(what, "StopUnit", reply, "ss", kAuthCheckerUnit, "replace");
}

void SystemdServiceManager::CarryStoredStartModes() {
    // Once the registry flag is set, the units' own state is the only start mode.
    if (StoredStartModesCarried()) return;
    try {
        for (const ServiceId id : {ServiceId::Web, ServiceId::Jobs, ServiceId::Halyx}) {
            // Each stored mode is applied from the unit's present mode, so a unit that already
            // matches gets no calls. Services without a stored mode keep their unit state.
            if (const auto stored = FindStoredStartMode(id)) ApplyStartMode(id, UnitStartMode(id), *stored);
        }
        // Noted only after all three succeeded. A throw anywhere, including from the note itself,
        // leaves the flag unset for the next try.
        NoteStoredStartModesCarried();
    } catch (const ProviderError&) {
        // Not noted: the next reading or change tries again; the units' own state stands meanwhile.
    }
}

std::uint32_t SystemdServiceManager::StartMode(ServiceId id) {
    CarryStoredStartModes();
    return UnitStartMode(id);
}

std::uint32_t SystemdServiceManager::UnitStartMode(ServiceId id) {
    Bus bus(address_);
    Reply reply;
    bus.CallManager("The start mode of the service " + Quoted(id) + " cannot be read from systemd.", "GetUnitFileState",
                    reply, "s", UnitName(id));
    const char* state = nullptr;
    // An unreadable reply counts as manual rather than as an error.
    if (sd_bus_message_read(reply.message, "s", &state) < 0 || !state) return kStartManual;
    const std::string text = state;
    // The runtime variants count too; any other state, such as disabled or static, is manual.
    if (text == "enabled" || text == "enabled-runtime") return kStartAutomatic;
    if (text == "masked" || text == "masked-runtime") return kStartDisabled;
    return kStartManual;
}

void SystemdServiceManager::ApplyStartMode(ServiceId id, std::uint32_t from, std::uint32_t to) {
    // Equal modes make no calls, not even Reload.
    if (from == to) return;
    const std::string what = "The start mode of the service " + Quoted(id) + " cannot be changed.";
    const char* unit = UnitName(id);
    Bus bus(address_);
    Reply reply;
    // Unit file changes apply to the persistent configuration (runtime false), without force.
    auto unmask = [&] { Reply r; bus.CallManager(what, "UnmaskUnitFiles", r, "asb", 1, unit, 0); };
    auto disable = [&] { Reply r; bus.CallManager(what, "DisableUnitFiles", r, "asb", 1, unit, 0); };
    // E.g. from 2 to 4: DisableUnitFiles, then MaskUnitFiles, then Reload. From 4 to 2:
    // UnmaskUnitFiles, EnableUnitFiles, then Reload.
    if (to == kStartAutomatic) {
        if (from == kStartDisabled) unmask();
        Reply r;
        bus.CallManager(what, "EnableUnitFiles", r, "asbb", 1, unit, 0, 0);
    } else if (to == kStartManual) {
        if (from == kStartDisabled) unmask();
        if (from == kStartAutomatic) disable();
    } else {
        if (from == kStartAutomatic) disable();
        Reply r;
        bus.CallManager(what, "MaskUnitFiles", r, "asbb", 1, unit, 0, 0);
    }
    // Makes systemd reread the changed unit files. It is skipped when any earlier call threw.
    bus.CallManager(what, "Reload", reply, "");
}

void SystemdServiceManager::SetStartMode(ServiceId id, std::uint32_t mode) {
    // Going through StartMode carries the stored modes first, so `previous` is what the units hold
    // after carrying.
    const std::uint32_t previous = StartMode(id);
    try {
        ApplyStartMode(id, previous, mode);
    } catch (const ProviderError&) {
        try {
            // Rolls back from the unit's actual mode. E.g. 2 to 4 with MaskUnitFiles failing
            // leaves the unit manual, and the rollback from 3 re-enables it.
            ApplyStartMode(id, UnitStartMode(id), previous);
        } catch (const ProviderError&) {
            // The first failure is the one to report.
        }
        throw;
    }
    // The stored copy is what the provider goes by should systemd ever not run the services.
    try {
        // A failed registry write is ignored, because the unit's change has already been made.
        WriteStoredStartMode(id, mode);
    } catch (const ProviderError&) {
    }
}

} // namespace provider
