#pragma once

// The pages of "Export Replication Seed": the destination of the exported slave repository, whose
// "&Export" has the server write the seed, and the summary.

#include "platform/ui/base_property_page.h"
#include "platform/ui/summary_page.h"

#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace seed_export_wizard {
inline constexpr int kDestinationPage = 275;
inline constexpr int kSummaryPage = 276;
} // namespace seed_export_wizard

/// What the pages ask of the wizard.
class IcReplicationSeedExportWizard {
public:
    virtual ~IcReplicationSeedExportWizard() = default;
    /// The master repository whose seed is exported.
    virtual const std::string& GetRepositoryName() = 0;
    /// Whether the server is this computer, whose folders the picker browses.
    virtual bool IsLocalComputer() = 0;
    /// Exports the seed to `destinationPath` under the progress dialog over `owner` and prepares
    /// the summary. A failure or cancellation propagates.
    virtual void ExportSeed(const std::string& destinationPath, QWidget* owner) = 0;
    virtual const std::string& GetSummaryText() = 0;
};

class CReplicationSeedExportDestinationPage final : public platform::CBasePropertyPageImpl {
public:
    static constexpr int kFolderEdit = 1196;
    static constexpr int kBrowseButton = 1030;
    static constexpr int kNameEdit = 1003;
    static constexpr int kDestinationLine = 1197;

    /// `wizard` (not owned) outlives the page; so for the summary page.
    explicit CReplicationSeedExportDestinationPage(IcReplicationSeedExportWizard& wizard);

    /// The trimmed folder and the trimmed name joined by a backslash, as the page shows it.
    std::string GetDestinationPath() const;

    std::optional<QString> GetNextButtonText() const override { return QStringLiteral("&Export"); }

protected:
    void OnInitDialog() override;
    void UpdateButtonStatus() override;
    int OnWizardNext() override;

private:
    IcReplicationSeedExportWizard& wizard_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QLineEdit* name_;
    QLineEdit* destination_;
};

class CReplicationSeedExportSummaryPage final : public platform::SummaryPage {
public:
    explicit CReplicationSeedExportSummaryPage(IcReplicationSeedExportWizard& wizard);

protected:
    std::string SummaryText() const override { return wizard_.GetSummaryText(); }

private:
    IcReplicationSeedExportWizard& wizard_;
};
