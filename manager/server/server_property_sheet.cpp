/*
 * Assembles the server property sheet. The constructor adds the pages in the order of PageIndex
 * and keeps a plain pointer to the network page; the sheet answers other pages' questions about
 * HTTPS and the server name from that page. When a page asks for a restart, the sheet keeps only
 * the services the model reports as running, in the order the page asked. It then hands them to
 * the restart action in a single call.
 */
#include "manager/server/server_property_sheet.h"

#include "manager/client/exception.h"
#include "manager/certificates/ssl_certificate_page.h"
#include "manager/client/model.h"
#include "manager/jobs/server_backup_page.h"
#include "manager/replication/server_replication_page.h"
#include "manager/server/property_page_tree_adapter.h"
#include "manager/server/server_authentication_page.h"
#include "manager/server/server_logging_page.h"
#include "manager/server/server_network_page.h"
#include "manager/server/server_performance_page.h"
#include "manager/server/server_security_page.h"
#include "manager/server/server_storage_page.h"
#include "manager/server/web_interface_page.h"

CServerPropertySheet::CServerPropertySheet(CModel& model, RestartAction restart)
    : model_(model), restart_(std::move(restart)) {
    SetTitle(QStringLiteral("Tessaro Server Properties"));
    auto network = std::make_unique<CServerNetworkPage>(model, *this);
    // The pointer is taken before std::move hands the page to AddPage, because after the move the
    // unique_ptr is empty.
    network_ = network.get();
    // These calls must follow PageIndex: Storage is 0, Network 1, and so on up to Backup at 9.
    AddPage(QStringLiteral("Storage"), std::make_unique<CServerStoragePage>(model, *this));
    AddPage(QStringLiteral("Network"), std::move(network));
    AddPage(QStringLiteral("Certificate"), std::make_unique<CSSLCertificatePage>(model, *this));
    AddPage(QStringLiteral("Authentication"), std::make_unique<CServerAuthenticationPage>(model, *this));
    AddPage(QStringLiteral("Logging"), std::make_unique<CServerLoggingPage>(model, *this));
    AddPage(QStringLiteral("Security"), std::make_unique<CServerSecurityPage>(model, *this));
    AddPage(QStringLiteral("Web Interface"), std::make_unique<CWebInterfacePage>(model, *this));
    AddPage(QStringLiteral("Replication"), std::make_unique<CServerReplicationPage>(model, *this));
    AddPage(QStringLiteral("Performance"), std::make_unique<CServerPerformancePage>(model, *this));
    // The backup page is built without the sheet, and the adapter fits it into the tree.
    AddPage(QStringLiteral("Backup"),
            std::make_unique<CPropertyPageTreeAdapter>(std::make_unique<CServerBackupPage>(model)));
}

CServerPropertySheet::~CServerPropertySheet() = default;

bool CServerPropertySheet::IsSecureConnection() { return network_->IsSecureConnection(); }

std::string CServerPropertySheet::GetServerName() { return network_->GetServerName(); }

void CServerPropertySheet::RestartWebServerIfRunning(QWidget* owner) {
    RestartServicesIfRunning(owner, {ServerService::Http});
}

bool CServerPropertySheet::IsRunning(ServerService service) {
    switch (service) {
    // The web server's state is compared directly, while the job and replication states arrive in
    // structures with a serviceState field.
    case ServerService::Http: return model_.GetServerServiceState() == kServiceRunning;
    case ServerService::Job: return model_.GetJobServiceState().serviceState == kServiceRunning;
    case ServerService::Halyx: return model_.GetHalyxServiceState().serviceState == kServiceRunning;
    }
    // This is reached only for a value outside the enumerators, and such a service counts as not
    // running.
    return false;
}

void CServerPropertySheet::RestartServicesIfRunning(QWidget*, const std::vector<ServerService>& services) {
    std::vector<ServerService> running;
    for (ServerService service : services) {
        if (IsRunning(service)) running.push_back(service);
    }
    // When nothing is running, no window opens and the call returns quietly.
    if (running.empty()) return;
    // The restart window belongs to the sheet, whichever page asked for it.
    if (!restart_ || !restart_(model_, running, this)) {
        // A missing action and a failed restart both raise this exception to the page that asked.
        throw SimpleException::FromText("The server's services were not restarted.");
    }
}
