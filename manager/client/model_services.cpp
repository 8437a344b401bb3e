/*
 * Starts and stops services and reports their state by forwarding each call to the current server.
 * None of these calls notifies listeners, including RestartServer and EnableHalyxService.
 */
#include "manager/client/model.h"

void CModel::StartService(ServerService service) { GetServer().StartService(service); }

void CModel::StopService(ServerService service) { GetServer().StopService(service); }

void CModel::RestartServer() { GetServer().RestartServer(); }

bool CModel::IsServiceInState(ServerService service, std::uint32_t state) {
    // state is a raw number passed through unchanged; the answer comes from the server.
    return GetServer().IsServiceInState(service, state);
}

RemoteServiceState CModel::GetJobServiceState() { return GetServer().GetJobServiceState(); }

RemoteServiceState CModel::GetHalyxServiceState() { return GetServer().GetHalyxServiceState(); }

void CModel::EnableHalyxService() { GetServer().EnableHalyxService(); }
