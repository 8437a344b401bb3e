/*
 * Maps each ServerService value to its provider class and instance name, and builds the object
 * path of that instance from the pair. RemoteServer uses that path to start, stop and restart
 * services, and to read ServiceState and StartMode from fresh instances fetched through
 * connection_. IsServiceInState turns a nonzero exit code into an exception before it compares
 * states. EnableHalyxService picks its provider method by server feature.
 */
#include "manager/client/exception.h"
#include "manager/client/remote_server.h"
#include "manager/client/remote_settings.h"
#include "manager/client/wmi_object_path.h"

namespace {

struct ServiceIdentity {
    const char* className;
    const char* name;
};

// The switch has no default, so a value outside the enumeration reaches Raise(E_INVALIDARG), which
// the header documents as throwing.
ServiceIdentity IdentityOf(ServerService service) {
    switch (service) {
    case ServerService::Http: return {"Tessaro_Service", "TessaroServer"};
    case ServerService::Job: return {"Tessaro_JobService", "tsrojobsvc"};
    case ServerService::Halyx: return {"Tessaro_HalyxService", "halyxsvc"};
    }
    Raise(E_INVALIDARG);
}

RemoteServiceState ReadServiceState(const WMIObject& service) {
    return {service.GetUInt32("ServiceState"), service.GetUInt32("StartMode")};
}

} // namespace

const char* ServiceClassName(ServerService service) { return IdentityOf(service).className; }

const char* ServiceInstanceName(ServerService service) { return IdentityOf(service).name; }

// The class and the Name key come from one IdentityOf call, so they always belong to the same
// service.
std::string ServiceObjectPath(ServerService service) {
    const ServiceIdentity identity = IdentityOf(service);
    WMIObjectPath path;
    path.SetClass(identity.className);
    path.AddStringKey("Name", identity.name);
    return path.GetText();
}

void RemoteServer::StartService(ServerService service) {
    // The input is an empty WMIObject, so no parameters are sent.
    connection_.ExecMethod(ServiceObjectPath(service), "StartService", WMIObject());
}

void RemoteServer::StopService(ServerService service) {
    connection_.ExecMethod(ServiceObjectPath(service), "StopService", WMIObject());
}

void RemoteServer::RestartServer() {
    // This always targets the web server instance, whatever state the other services are in.
    connection_.ExecMethod(ServiceObjectPath(ServerService::Http), "RestartService", WMIObject());
}

// A nonzero ExitCode throws even when the state matches, so a caller polling for kServiceRunning
// gets an error for a service that failed instead of waiting on a false result.
bool RemoteServer::IsServiceInState(ServerService service, std::uint32_t state) {
    const WMIObject instance = connection_.GetInstance(ServiceObjectPath(service));
    // A service that never ran has no exit code to report.
    if (!instance.IsNull("ExitCode")) {
        const std::uint32_t exitCode = instance.GetUInt32("ExitCode");
        if (exitCode != 0) throw Win32Exception(exitCode);
    }
    return instance.GetUInt32("ServiceState") == state;
}

RemoteServiceState RemoteServer::GetJobServiceState() {
    return ReadServiceState(connection_.GetInstance(ServiceObjectPath(ServerService::Job)));
}

RemoteServiceState RemoteServer::GetHalyxServiceState() {
    return ReadServiceState(connection_.GetInstance(ServiceObjectPath(ServerService::Halyx)));
}

void RemoteServer::EnableHalyxService() {
    // Servers with certificate replication configure the service through Set, which leaves the
    // parameters not sent (NULL) as they are.
    const char* method = HasFeature(ServerFeature::CertificateReplication) ? "Set" : "ChangeStartMode";
    // The input template belongs to whichever method was chosen, so setting only StartMode leaves
    // its other parameters NULL.
    WMIObject in = halyxServiceClass_.GetClass().GetMethodParameters(method);
    in.SetUInt32("StartMode", kStartModeAutomatic);
    connection_.ExecMethod(ServiceObjectPath(ServerService::Halyx), method, in);
}
