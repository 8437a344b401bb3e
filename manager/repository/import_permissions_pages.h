#pragma once

// The initial-permissions pages of the import wizard (dump mode only): 280 for a server with its
// own users, 279 for a server that authenticates system accounts. Their Next ("&Import") runs the
// import.

#include "manager/repository/adjust_permissions_page.h"
#include "manager/repository/import_wizard_interface.h"

class CBaseAdjustPermissionsImportPage : public CAdjustPermissionsPage {
public:
    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("&Import"); }

protected:
    /// `wizard` (not owned) outlives the page.
    CBaseAdjustPermissionsImportPage(int id, IcRepositoryImportWizard& wizard, bool windowsAuthentication,
                                     const QString& note);

    std::string RepositoryName() const override { return wizard_.GetRepositoryName(); }
    int OnWizardNext() override;
    int OnWizardBack() override;

private:
    IcRepositoryImportWizard& wizard_;
};

class CAdjustSvnPermissionsImportPage final : public CBaseAdjustPermissionsImportPage {
public:
    explicit CAdjustSvnPermissionsImportPage(IcRepositoryImportWizard& wizard);
};

class CAdjustWinPermissionsImportPage final : public CBaseAdjustPermissionsImportPage {
public:
    explicit CAdjustWinPermissionsImportPage(IcRepositoryImportWizard& wizard);
};
