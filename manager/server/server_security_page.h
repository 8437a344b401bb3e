#pragma once

// "Security": who may manage repositories remotely (the repository supervisors) and who may
// administer the server (the server admins). Each list is read from the server when its dialog
// is first opened, edited as the page's copy and written on Apply only when it was changed.
// Nothing needs a restart.

#include "manager/server/server_settings_page.h"

#include <optional>
#include <string>
#include <vector>

class CServerSecurityPage final : public CServerSettingsPage {
public:
    static constexpr int kResourceId = 266;
    static constexpr int kAdministratorNote = 1083;
    static constexpr int kDelegationGroup = 1225;
    static constexpr int kEditSupervisorsButton = 1190;
    static constexpr int kAdministrationGroup = 1227;
    static constexpr int kEditAdminsButton = 1192;
    static constexpr int kFirewallLink = 1189;
    /// The system settings item the firewall link opens.
    static constexpr const char* kFirewallSettings = "Microsoft.WindowsFirewall";

    CServerSecurityPage(CModel& model, IcServerPropertySheet& sheet);

protected:
    void BuildControls(CTreePageWindow& window, QVBoxLayout& layout) override;
    void Load() override;
    bool Save() override;
    std::vector<ServerService> ServicesToRestart() const override { return {}; }

private:
    /// A list of accounts as the page keeps it: read on first use, changed by its dialog.
    struct AccountList {
        std::optional<std::vector<std::string>> accounts;
        bool changed = false;
    };
    void EditSupervisors();
    void EditAdmins();

    bool isDomainController_ = false;
    AccountList supervisors_;
    AccountList admins_;
};
