#pragma once

// "Import Existing Repository": brings an existing repository under the server's management, as a
// hot copy of a repository folder or as a new repository loaded from a dump file, proposes its
// name from the source, sets the initial permissions of a loaded dump and shows a summary. The
// import runs on the server under the progress dialog and can be cancelled; the model tells its
// listeners OnRepositoryAdded.
//
// Usage, from a console node:
//   CRepositoryImportWizard(model).DoModal(mainWindow);
// The result is IDOK after Finish (or Close on the summary), IDCANCEL otherwise. Reading the
// server settings at construction may throw.

#include "manager/repository/import_name_page.h"
#include "manager/repository/import_permissions_pages.h"
#include "manager/repository/import_source_pages.h"
#include "manager/repository/import_summary_page.h"
#include "manager/repository/import_wizard_interface.h"
#include "manager/repository/repository_creation_guard.h"
#include "platform/ui/wizard.h"

#include <memory>

class CRepositoryImportWizard final : public platform::Wizard, public IcRepositoryImportWizard {
public:
    /// `model` (not owned) outlives the wizard. Reads the server settings once.
    explicit CRepositoryImportWizard(CModel& model);
    ~CRepositoryImportWizard() override;

    std::uint32_t GetImportMode() override;
    std::string GetSourcePath() override;
    std::string GetRepositoriesRoot() override { return settings_.repositoriesRoot; }
    bool RepositoryExists(const std::string& name) override { return model_.RepositoryExists(name); }
    std::string GetMachineName() override;
    std::string GetRepositoryName() override { return name_->GetRepositoryName(); }
    bool IsWindowsAuthentication() override { return settings_.windowsAuthentication; }
    CModel& GetModel() override { return model_; }
    void RunImport(QWidget* owner) override;
    std::string GetSummaryText() override { return summary_; }

private:
    CModel& model_;
    RemoteServerSettings settings_;
    std::unique_ptr<CRepositoryImportTypePage> type_;
    std::unique_ptr<CRepositoryImportSourcePage> source_;
    std::unique_ptr<CRepositoryImportDumpSourcePage> dumpSource_;
    std::unique_ptr<CRepositoryImportNamePage> name_;
    std::unique_ptr<CAdjustSvnPermissionsImportPage> svnPermissions_;
    std::unique_ptr<CAdjustWinPermissionsImportPage> winPermissions_;
    std::unique_ptr<CRepositoryImportSummaryPage> summaryPage_;
    RepositoryCreationGuard creation_;
    std::string summary_;
};
