#pragma once

// "Backup Repository": a one-off full backup of one repository into a single backup file in a
// folder the server reaches, optionally encrypted and with an account for a remote folder. The
// backup runs on the server under the progress dialog and can be cancelled; a failure keeps the
// wizard on its encryption page.
//
// Usage, from a console node:
//   CBackupWizard(model, repositoryName).DoModal(mainWindow);
// The result is IDOK after Finish (or Close on the summary), IDCANCEL otherwise. Reading the
// server settings at construction may throw.

#include "manager/jobs/backup_destination_page.h"
#include "manager/jobs/backup_encryption_page.h"
#include "manager/jobs/backup_summary_pages.h"
#include "manager/jobs/backup_wizard_interface.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <string>

class CBackupWizard final : public platform::Wizard, public IcBackupWizard {
public:
    /// `model` (not owned) outlives the wizard. Reads the server settings once.
    CBackupWizard(CModel& model, const std::string& repositoryName);
    ~CBackupWizard() override;

    CModel& GetModel() override { return model_; }
    const std::string& GetRepositoryName() const override { return repositoryName_; }
    const std::string& GetDefaultDestination() const override { return defaultDestination_; }
    void RunBackup(QWidget* owner) override;
    const std::string& GetSummaryText() const override { return summary_; }

private:
    CModel& model_;
    std::string repositoryName_;
    std::string defaultDestination_;
    std::unique_ptr<CBackupDestinationPage> destination_;
    std::unique_ptr<CBackupEncryptionPage> encryption_;
    std::unique_ptr<CBackupSummaryPage> summaryPage_;
    std::string summary_;
};
