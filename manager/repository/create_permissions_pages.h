#pragma once

// The initial-permissions pages of the create repository wizard: 246 for a server with its own
// users, 244 for a server that authenticates system accounts. For an FSFS repository their Next
// ("Cr&eate") creates the repository; for a HALYX master it leads to the replication partners.

#include "manager/repository/adjust_permissions_page.h"
#include "manager/repository/repository_wizard_interface.h"

class CCreatePermissionsPage : public CAdjustPermissionsPage {
public:
    std::optional<QString> GetNextButtonText() const override;

protected:
    /// `wizard` (not owned) outlives the page.
    CCreatePermissionsPage(int id, IcRepositoryWizard& wizard, bool windowsAuthentication);

    std::string RepositoryName() const override;
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryWizard& wizard_;
};

class CAdjustSvnPermissionsPage final : public CCreatePermissionsPage {
public:
    explicit CAdjustSvnPermissionsPage(IcRepositoryWizard& wizard)
        : CCreatePermissionsPage(create_wizard::kSvnPermissionsPage, wizard, false) {}
};

class CAdjustWinPermissionsPage final : public CCreatePermissionsPage {
public:
    explicit CAdjustWinPermissionsPage(IcRepositoryWizard& wizard)
        : CCreatePermissionsPage(create_wizard::kWinPermissionsPage, wizard, true) {}
};
