#pragma once

// The server's three services as the console controls them: one shared, stateless object per
// service that knows which provider calls start, stop, restart and poll it, and the names under
// which the user sees it. Used on the user-interface thread.

#include "manager/client/remote_settings.h"

#include <cstdint>
#include <string>

class CModel;

/// A service can be started unless it is starting or running.
inline bool CanServiceStart(std::uint32_t state) { return state != kServiceStartPending && state != kServiceRunning; }
/// A service can be stopped unless it is stopped or stopping.
inline bool CanServiceStop(std::uint32_t state) { return state != kServiceStopped && state != kServiceStopPending; }

class ServiceControl {
public:
    virtual ~ServiceControl() = default;

    /// Asks the provider to start, stop or restart the service; provider failures are raised.
    virtual void Start(CModel& model) const = 0;
    virtual void Stop(CModel& model) const = 0;
    /// Only the web server restarts in one call; the others do nothing here (see SupportsRestart).
    virtual void Restart(CModel& model) const = 0;
    /// Whether the service is in `state` now. A non-zero exit code of the service is raised as a
    /// Win32Exception with that code.
    virtual bool IsInState(CModel& model, std::uint32_t state) const = 0;
    virtual bool SupportsRestart() const = 0;
    /// "HTTP service", "Background Job service" or "HALYX service".
    virtual std::string Label() const = 0;
    /// The service's display name ("Tessaro Server", ...).
    virtual std::string DisplayName() const = 0;
    /// The name of the service's log ("TessaroServer", ...).
    virtual std::string EventLogName() const = 0;

protected:
    ServiceControl() = default;
};

class HttpServiceControl final : public ServiceControl {
public:
    void Start(CModel& model) const override;
    void Stop(CModel& model) const override;
    void Restart(CModel& model) const override;
    bool IsInState(CModel& model, std::uint32_t state) const override;
    bool SupportsRestart() const override { return true; }
    std::string Label() const override { return "HTTP service"; }
    std::string DisplayName() const override { return "Tessaro Server"; }
    std::string EventLogName() const override { return "TessaroServer"; }
};

class JobServiceControl final : public ServiceControl {
public:
    void Start(CModel& model) const override;
    void Stop(CModel& model) const override;
    void Restart(CModel&) const override {}
    bool IsInState(CModel& model, std::uint32_t state) const override;
    bool SupportsRestart() const override { return false; }
    std::string Label() const override { return "Background Job service"; }
    std::string DisplayName() const override { return "Tessaro Server Background Jobs"; }
    std::string EventLogName() const override { return "TessaroServerBackgroundJobs"; }
};

class HalyxServiceControl final : public ServiceControl {
public:
    void Start(CModel& model) const override;
    void Stop(CModel& model) const override;
    void Restart(CModel&) const override {}
    bool IsInState(CModel& model, std::uint32_t state) const override;
    bool SupportsRestart() const override { return false; }
    std::string Label() const override { return "HALYX service"; }
    std::string DisplayName() const override { return "Tessaro Server Replication"; }
    std::string EventLogName() const override { return "TessaroServerReplication"; }
};

/// The process-wide instances.
const ServiceControl& TheHttpService();
const ServiceControl& TheJobService();
const ServiceControl& TheHalyxService();

/// Shows the server's log `logName` of `computer` (empty: this computer) in the desktop's viewer:
/// the log's folder or file under the server's logs folder, else that folder. Logs of another
/// computer cannot be shown from here; that and every other failure is raised as Win32Exception.
void OpenServerLog(const std::string& computer, const std::string& logName);
