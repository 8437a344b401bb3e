/*
 * Routes the initial-permissions page through the wizard. For a master it only leads on to the
 * replication partners; otherwise Next creates the repository and shows the summary. Back returns
 * to the structure page of the chosen role.
 */
#include "manager/repository/create_permissions_pages.h"

using namespace create_wizard;

CCreatePermissionsPage::CCreatePermissionsPage(int id, IcRepositoryWizard& wizard, bool windowsAuthentication)
    : CAdjustPermissionsPage(id, QStringLiteral("Specify initial access permissions for the new repository."),
                             wizard.GetModel(), windowsAuthentication,
                             QStringLiteral("Set the kind of permissions you want for the new repository."), {}),
      wizard_(wizard) {}

std::optional<QString> CCreatePermissionsPage::GetNextButtonText() const {
    // A master goes on to its replication partners; the permissions page creates only an FSFS
    // repository.
    if (wizard_.IsMaster()) return std::nullopt;
    return QStringLiteral("Cr&eate");
}

// The base permissions page takes the repository name from the wizard rather than from a field of
// its own.
std::string CCreatePermissionsPage::RepositoryName() const { return wizard_.GetRepositoryName(); }

int CCreatePermissionsPage::OnWizardNext() {
    if (wizard_.IsMaster()) return kReplicationPage;
    wizard_.CreateRepository(this);
    return kSummaryPage;
}

int CCreatePermissionsPage::OnWizardBack() { return wizard_.IsMaster() ? kMasterStructurePage : kStructurePage; }
