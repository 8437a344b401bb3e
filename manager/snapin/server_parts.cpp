/*
 * Connects the root's server-properties window to the server property sheet. The sheet receives a
 * restart callback that runs the chosen services' restarts through the service-state window.
 */
#include "manager/snapin/server_parts.h"

#include "manager/server/server_property_sheet.h"
#include "manager/snapin/root_item.h"
#include "manager/snapin/service_state_dlg.h"

namespace {

// The root opens the sheet by page index, so its page constants must match the sheet's; a mismatch
// stops compilation.
static_assert(CRootItem::kAuthenticationPage == CServerPropertySheet::kAuthenticationPage);
static_assert(CRootItem::kLoggingPage == CServerPropertySheet::kLoggingPage);

const ServiceControl& ControlOf(ServerService service) {
    switch (service) {
    case ServerService::Job: return TheJobService();
    case ServerService::Halyx: return TheHalyxService();
    case ServerService::Http: break;
    }
    // Http, and any value outside the listed ones, maps to the HTTP service.
    return TheHttpService();
}

bool RestartServices(CModel& model, const std::vector<ServerService>& services, QWidget* owner) {
    CServiceStateDlg dialog(model);
    dialog.SetServerName(model.GetServerName());
    for (ServerService service : services) dialog.Add(ServiceOperationKind::Restart, ControlOf(service));
    // The dialog queues a service that cannot restart in one call as a stop followed by a start;
    // the result is true only when every queued operation finished.
    return dialog.Run(owner) == platform::IDOK;
}

} // namespace

void InstallServerParts() {
    CRootItem::TheWindows().serverProperties = [](CModel& model, int page, QWidget* owner) {
        CServerPropertySheet sheet(model, RestartServices);
        sheet.SetFirstPage(page);
        sheet.DoModal(owner);
    };
}
