#pragma once

// "Tessaro Server Properties": the tree sheet with the server's pages in their fixed order. The
// sheet sends nothing itself; each page applies its own settings and asks the sheet to restart
// the services that read them, which the sheet does through the restart action it was given
// (the console's service-state window).

#include "manager/client/remote_settings.h"
#include "manager/server/server_property_sheet_interface.h"
#include "manager/server/tree_property_sheet.h"

#include <functional>
#include <vector>

class CModel;
class CServerNetworkPage;

class CServerPropertySheet final : public CTreePropertySheet, public IcServerPropertySheet {
public:
    /// Restarts `services` (each of them running) in one window over `owner`; true when every
    /// restart completed.
    using RestartAction = std::function<bool(CModel&, const std::vector<ServerService>& services, QWidget* owner)>;

    /// Page indices, in tree order.
    enum PageIndex {
        kStoragePage,
        kNetworkPage,
        kCertificatePage,
        kAuthenticationPage,
        kLoggingPage,
        kSecurityPage,
        kWebInterfacePage,
        kReplicationPage,
        kPerformancePage,
        kBackupPage,
    };

    /// `model` (not owned) outlives the sheet.
    CServerPropertySheet(CModel& model, RestartAction restart);
    ~CServerPropertySheet() override;

    // IcServerPropertySheet
    bool IsSecureConnection() override;
    std::string GetServerName() override;
    void RestartWebServerIfRunning(QWidget* owner) override;
    void RestartServicesIfRunning(QWidget* owner, const std::vector<ServerService>& services) override;

private:
    bool IsRunning(ServerService service);

    CModel& model_;
    RestartAction restart_;
    CServerNetworkPage* network_ = nullptr;
};
