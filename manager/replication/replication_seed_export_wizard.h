#pragma once

// "Export Replication Seed": has the server write a seed of a HALYX master repository (a slave of
// it, ready to be carried to another site and to start replicating there) into a folder. The
// server is changed only by the destination page's "&Export"; afterwards only Finish is left.
//
// Usage: CReplicationSeedExportWizard(model, repositoryName).DoModal(owner);

#include "manager/replication/replication_seed_export_pages.h"
#include "platform/ui/wizard.h"

#include <memory>
#include <string>

class CModel;

class CReplicationSeedExportWizard final : public platform::Wizard, public IcReplicationSeedExportWizard {
public:
    /// `model` (not owned) outlives the wizard.
    CReplicationSeedExportWizard(CModel& model, std::string repositoryName);
    ~CReplicationSeedExportWizard() override;

    // IcReplicationSeedExportWizard
    const std::string& GetRepositoryName() override { return repositoryName_; }
    bool IsLocalComputer() override;
    void ExportSeed(const std::string& destinationPath, QWidget* owner) override;
    const std::string& GetSummaryText() override { return summary_; }

private:
    CModel& model_;
    std::string repositoryName_;
    std::unique_ptr<CReplicationSeedExportDestinationPage> destination_;
    std::unique_ptr<CReplicationSeedExportSummaryPage> summaryPage_;
    std::string summary_;
};
