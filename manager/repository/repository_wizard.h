#pragma once

// "Create New Repository": the wizard that creates an FSFS repository, a HALYX master (empty,
// with the single-project layout, or as a copy of an existing FSFS repository) or a HALYX slave of
// a master on another server, sets its initial access rules and, for a master, its replication
// partners, and shows a summary (for a slave, with the initial synchronisation). Nothing is
// written to the server before the page that creates the repository is left; the model tells
// its listeners OnRepositoryAdded.
//
// Usage, from a console node:
//   CRepositoryWizard(model, model.GetServerSettings(), startHalyx).DoModal(mainWindow);
// where `startHalyx` starts the HALYX service with the service-state dialog over the window it
// is given. The result is IDOK after Finish (or Close on the summary), IDCANCEL otherwise.

#include "manager/repository/create_choice_pages.h"
#include "manager/repository/create_master_pages.h"
#include "manager/repository/create_permissions_pages.h"
#include "manager/repository/create_slave_pages.h"
#include "manager/repository/create_summary_page.h"
#include "manager/repository/repository_creation_guard.h"
#include "manager/repository/repository_wizard_interface.h"
#include "manager/repository/slave_summary_page.h"
#include "platform/ui/wizard.h"

#include <functional>
#include <memory>

class CRepositoryWizard final : public platform::Wizard, public IcRepositoryWizard {
public:
    /// Starts the HALYX service with the service-state dialog over `owner`; throws on failure.
    using StartServiceAction = std::function<void(QWidget* owner)>;

    /// `model` (not owned) outlives the wizard; `settings` are the server settings read by the
    /// caller (authentication mode, name). An empty `startHalyxService` starts the service
    /// through the model without a dialog. `replication` are the server's replication settings
    /// (by default no certificate-based replication); `windows` the replication windows the pages
    /// open (by default none: they tell that the feature is not available).
    CRepositoryWizard(CModel& model, const RemoteServerSettings& settings, StartServiceAction startHalyxService,
                      CreateWizardReplicationSettings replication = {}, CreateWizardReplicationWindows windows = {});
    ~CRepositoryWizard() override;

    CModel& GetModel() override { return model_; }
    std::uint32_t GetRepositoryType() override;
    std::uint32_t GetMasterLayout() override;
    bool IsMaster() override;
    std::string GetMasterRepositoryName() override { return slaveSettings_->GetMasterRepository(); }
    std::string GetMasterServerName() override { return slaveSettings_->GetMasterServer(); }
    std::uint32_t GetMasterTotalRevisions() override { return slaveSettings_->GetMasterTotalRevisions(); }
    std::string GetRepositoryName() override;
    std::string GetRepositoryUrl(const std::string& name) override;
    std::vector<RemoteAccessRule> GetInitialPermissions() override;
    bool IsWindowsAuthentication() override { return settings_.windowsAuthentication; }
    int GetPermissionsPageId() override;
    bool RepositoryExists(const std::string& name) override;
    bool IsLocalComputer() override;
    const CreateWizardReplicationSettings& GetServerReplicationSettings() override { return replication_; }
    const CreateWizardReplicationWindows& GetReplicationWindows() override { return windows_; }
    void StartHalyxService(QWidget* owner) override;
    void CreateRepository(QWidget* owner) override;
    bool IsCreated() override { return created_; }
    std::string GetSummaryText() override { return summary_; }

private:
    /// SetReplicationSettings with the partners of the replication page; their summary lines.
    std::string AuthorizeReplicators(const std::string& name);
    bool IsSlave();
    void CreateSlave(const std::string& name);
    void CreateMasterByImport(const std::string& name, QWidget* owner);
    void CreateWithPermissions(const std::string& name);

    CModel& model_;
    RemoteServerSettings settings_;
    StartServiceAction startHalyxService_;
    CreateWizardReplicationSettings replication_;
    CreateWizardReplicationWindows windows_;
    std::unique_ptr<CRepositoryTypePage> type_;
    std::unique_ptr<CHalyxRolePage> role_;
    std::unique_ptr<CSlaveSettingsPage> slaveSettings_;
    std::unique_ptr<CSlaveNamePage> slaveName_;
    std::unique_ptr<CNamePage> name_;
    std::unique_ptr<CStructurePage> structure_;
    std::unique_ptr<CMasterStructurePage> masterStructure_;
    std::unique_ptr<CMasterImportOptionsPage> importOptions_;
    std::unique_ptr<CAdjustSvnPermissionsPage> svnPermissions_;
    std::unique_ptr<CAdjustWinPermissionsPage> winPermissions_;
    std::unique_ptr<CAdjustReplicationSettings> replicationPage_;
    std::unique_ptr<CSummaryPage> summaryPage_;
    std::unique_ptr<CSlaveSummaryPage> slaveSummaryPage_;
    RepositoryCreationGuard creation_;
    bool created_ = false;
    std::string summary_;
};
