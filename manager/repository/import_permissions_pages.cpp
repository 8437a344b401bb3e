/*
 * One base serves both dump-mode permissions pages. The two subclasses differ only in page id, in
 * whether system accounts are offered and in the note shown. The inherited page collects the
 * rules, and the wizard reads them back during RunImport, so Next here only starts the import.
 */
#include "manager/repository/import_permissions_pages.h"

using namespace import_wizard;

CBaseAdjustPermissionsImportPage::CBaseAdjustPermissionsImportPage(int id, IcRepositoryImportWizard& wizard,
                                                                   bool windowsAuthentication, const QString& note)
    : CAdjustPermissionsPage(id, QStringLiteral("Specify initial access permissions for the destination repository."),
                             wizard.GetModel(), windowsAuthentication,
                             QStringLiteral("Set the kind of permissions you want for the destination repository."),
                             note),
      wizard_(wizard) {}

int CBaseAdjustPermissionsImportPage::OnWizardNext() {
    // RunImport throws on failure or cancellation, which leaves before the summary id is returned.
    // The wizard picks whose rules to apply by the server's authentication mode, not by which page
    // called it.
    wizard_.RunImport(this);
    return kSummaryPage;
}

// Both pages follow the name page, so Back returns there.
int CBaseAdjustPermissionsImportPage::OnWizardBack() { return kNamePage; }

// false: the page for a server with its own users.
CAdjustSvnPermissionsImportPage::CAdjustSvnPermissionsImportPage(IcRepositoryImportWizard& wizard)
    : CBaseAdjustPermissionsImportPage(
          kSvnPermissionsPage, wizard, false,
          QStringLiteral("Repository access permissions can be adjusted later using the Properies or Manage Security "
                         "context menu commands for the imported repository.")) {}

// true: the page for a server that authenticates system accounts.
CAdjustWinPermissionsImportPage::CAdjustWinPermissionsImportPage(IcRepositoryImportWizard& wizard)
    : CBaseAdjustPermissionsImportPage(kWinPermissionsPage, wizard, true,
                                       QStringLiteral("You can adjust the access permissions later using the Properies "
                                                      "context menu command for the imported repository.")) {}
