/*
 * Maps each service control onto the model's provider calls for its ServerService, and hands out
 * one function-local static instance per service, created on first use. The HTTP service restarts
 * through the model's server restart, while the job and HALYX controls implement Restart as no-ops
 * in the header. OpenServerLog turns the log viewer's error code into a raised Win32Exception.
 */
#include "manager/snapin/service_control.h"

#include "manager/client/exception.h"
#include "manager/client/model.h"
#include "platform/base/win32_error.h"
#include "platform/shell/launcher.h"

void HttpServiceControl::Start(CModel& model) const { model.StartService(ServerService::Http); }
void HttpServiceControl::Stop(CModel& model) const { model.StopService(ServerService::Http); }
// Restarting the HTTP service goes through RestartServer, not a per-service call.
void HttpServiceControl::Restart(CModel& model) const { model.RestartServer(); }
bool HttpServiceControl::IsInState(CModel& model, std::uint32_t state) const {
    return model.IsServiceInState(ServerService::Http, state);
}

void JobServiceControl::Start(CModel& model) const { model.StartService(ServerService::Job); }
void JobServiceControl::Stop(CModel& model) const { model.StopService(ServerService::Job); }
bool JobServiceControl::IsInState(CModel& model, std::uint32_t state) const {
    return model.IsServiceInState(ServerService::Job, state);
}

void HalyxServiceControl::Start(CModel& model) const { model.StartService(ServerService::Halyx); }
void HalyxServiceControl::Stop(CModel& model) const { model.StopService(ServerService::Halyx); }
bool HalyxServiceControl::IsInState(CModel& model, std::uint32_t state) const {
    return model.IsServiceInState(ServerService::Halyx, state);
}

const ServiceControl& TheHttpService() {
    // Function-local statics are created on the first call and live for the rest of the process,
    // so callers may keep the returned reference.
    static const HttpServiceControl instance;
    return instance;
}

const ServiceControl& TheJobService() {
    static const JobServiceControl instance;
    return instance;
}

const ServiceControl& TheHalyxService() {
    static const HalyxServiceControl instance;
    return instance;
}

void OpenServerLog(const std::string& computer, const std::string& logName) {
    const std::uint32_t error = platform::OpenLogViewer(computer, logName);
    if (error == ERROR_SUCCESS) return;
    // A log that can only be read on another computer gets a message naming that computer; every
    // other failure names the log.
    if (error == ERROR_NOT_SUPPORTED)
        throw Win32Exception(error, "The logs of %s can only be read on that computer", computer.c_str());
    throw Win32Exception(error, "Cannot open the server's log '%s'", logName.c_str());
}
