#pragma once

// "Restore Repository": opens a backup file on the server (asking for its password when it is
// encrypted) and recreates the repository, either as a served repository in the repositories
// root (the model tells its listeners OnRepositoryAdded) or unpacked into another folder. The
// restore runs on the server under the progress dialog and can be cancelled; a failure keeps the
// wizard on its destination page.
//
// Usage, from a console node:
//   CRestoreWizard(model).DoModal(mainWindow);
// The result is IDOK after Finish (or Close on the summary), IDCANCEL otherwise. Reading the
// server settings at construction may throw.

#include "manager/jobs/backup_summary_pages.h"
#include "manager/jobs/restore_destination_page.h"
#include "manager/jobs/restore_source_page.h"
#include "manager/jobs/restore_wizard_interface.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <string>

class CRestoreWizard final : public platform::Wizard, public IcRestoreWizard {
public:
    /// `model` (not owned) outlives the wizard. Reads the server settings once.
    explicit CRestoreWizard(CModel& model);
    ~CRestoreWizard() override;

    CModel& GetModel() override { return model_; }
    const std::string& GetDefaultFolder() const override { return defaultFolder_; }
    void SetBackup(OpenedBackup backup) override { backup_ = std::move(backup); }
    const std::string& GetBackupRepositoryName() const override { return backup_.info.repositoryName; }
    void RunRestore(QWidget* owner) override;
    const std::string& GetSummaryText() const override { return summary_; }

private:
    CModel& model_;
    std::string defaultFolder_;
    OpenedBackup backup_;
    std::unique_ptr<CRestoreSourcePage> source_;
    std::unique_ptr<CRestoreDestinationPage> destination_;
    std::unique_ptr<CRestoreSummaryPage> summaryPage_;
    std::string summary_;
};
